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
turnarounds = []  # (name, median ms, p99 ms): one run each, percentiles over its blocks
for run in report["benchmarks"]:
    if run.get("aggregate_name") == "median":
        median[run["run_name"]] = run["real_time"] * UNIT_SECONDS[run["time_unit"]]
        repetitions.add(run.get("repetitions"))
    elif run["run_name"].startswith("BM_BlockTurnaround") and "median_ms" in run:
        turnarounds.append((run["run_name"].split("/iterations")[0], run["median_ms"],
                            run["p99_ms"], run["iterations"]))

if not median and not turnarounds:
    sys.exit("bench-report: no median rows in the benchmark output")

def show(seconds):
    return f"{seconds * 1e3:10.3f} ms" if seconds >= 1e-3 else f"{seconds * 1e6:10.1f} us"

context = report.get("context", {})
counts = "/".join(str(r) for r in sorted(r for r in repetitions if r is not None)) or "?"
print(f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz; "
      f"median real time of {counts} repetitions")
width = max([len(name) for name in median] + [9])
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

if turnarounds:
    print()
    print("block turnaround (fill, hand-over, draw and present), over the blocks of one run:")
    for name, med, p99, blocks in turnarounds:
        print(f"{name}: median {med:.3f} ms ({100 * med / 1e3 / BLOCK_SECONDS:.1f}% of the "
              f"46.4 ms block time), p99 {p99:.3f} ms ({100 * p99 / 1e3 / BLOCK_SECONDS:.1f}%),"
              f" {blocks} blocks")
PY
