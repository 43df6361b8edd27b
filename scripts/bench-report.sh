#!/usr/bin/env bash
# Runs the benchmarks with repetitions and prints each one's median time, the generator's
# speed-up over the reference per tick, and a block turnaround's share of the time one block
# lasts (2048 frames at 44100 Hz, 46.4 ms).
#   scripts/bench-report.sh BUILD_DIR [extra benchmark flags, e.g. --benchmark_filter=Fill]
set -euo pipefail
if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [benchmark flags]" >&2
    exit 2
fi
build=$1
shift
bench="$build/foldtone_bench"
if [ ! -x "$bench" ]; then
    echo "bench-report: $bench not found; build it with: cmake --preset bench && cmake --build --preset bench" >&2
    exit 1
fi

json=$(mktemp)
log=$(mktemp)
trap 'rm -f "$json" "$log"' EXIT
if ! "$bench" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --benchmark_out="$json" --benchmark_out_format=json "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "bench-report: $bench failed" >&2
    exit 1
fi

python3 - "$json" <<'PY'
import json
import sys

UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
BLOCK_SECONDS = 2048 / 44100

with open(sys.argv[1]) as f:
    report = json.load(f)

median = {}  # benchmark name -> median real time in seconds
repetitions = set()
for run in report["benchmarks"]:
    if run.get("aggregate_name") == "median":
        median[run["run_name"]] = run["real_time"] * UNIT_SECONDS[run["time_unit"]]
        repetitions.add(run.get("repetitions"))

if not median:
    sys.exit("bench-report: no median rows in the benchmark output")

def show(seconds):
    return f"{seconds * 1e3:10.3f} ms" if seconds >= 1e-3 else f"{seconds * 1e6:10.1f} us"

context = report.get("context", {})
counts = "/".join(str(r) for r in sorted(r for r in repetitions if r is not None)) or "?"
print(f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz; "
      f"median real time of {counts} repetitions")
width = max(len(name) for name in median)
print(f"{'benchmark':<{width}}  {'median':>13}")
for name, seconds in median.items():
    print(f"{name:<{width}}  {show(seconds):>13}")

ratios = []
for name, seconds in median.items():
    if name.startswith("BM_FillBlock/"):
        tick = name.split("/", 1)[1]
        reference = median.get(f"BM_ReferenceFillBlock/{tick}")
        if reference is not None:
            ratios.append((tick, reference / seconds))
if ratios:
    print()
    for tick, ratio in ratios:
        print(f"generator vs reference, tick {tick}: {ratio:.2f}x faster")

turnarounds = [(n, s) for n, s in median.items() if n.startswith("BM_BlockTurnaround")]
if turnarounds:
    print()
    for name, seconds in turnarounds:
        print(f"{name}: {100 * seconds / BLOCK_SECONDS:.2f}% of the 46.4 ms block time")
PY
