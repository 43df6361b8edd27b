#!/usr/bin/env bash
# Runs the benchmarks with repetitions and prints each one's median time, each generator
# path's speed-up over the reference per tick with its fall-backs to the C library's sine per
# block, a block turnaround's share of the time one block lasts (2048 frames at 44100 Hz,
# 46.4 ms) and its parts, and then the motion-to-sound latency of the real program
# (tests/e2e/latency.py; FOLDTONE_LATENCY_TRIALS trials, default 20, 0 leaves it out) and
# its start-up to first sound (tests/e2e/first_sound.py; FOLDTONE_FIRST_SOUND_RUNS runs,
# default 10, 0 leaves it out).
#   scripts/bench-report.sh BUILD_DIR [extra benchmark flags, e.g. --benchmark_filter=Fill]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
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
fallbacks = {}  # benchmark name -> median of its fall-backs per block
repetitions = set()
turnarounds = []  # one run each, percentiles over its blocks
PARTS = ("fill", "update", "draw", "present")
for run in report["benchmarks"]:
    if run.get("aggregate_name") == "median":
        median[run["run_name"]] = run["real_time"] * UNIT_SECONDS[run["time_unit"]]
        if "fallbacks_per_block" in run:
            fallbacks[run["run_name"]] = run["fallbacks_per_block"]
        repetitions.add(run.get("repetitions"))
    elif run["run_name"].startswith("BM_BlockTurnaround") and "median_ms" in run:
        turnarounds.append(run)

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

ratios = []  # (path, tick, speed-up, fall-backs per block)
for name, seconds in median.items():
    parts = name.split("/")
    if parts[0] == "BM_FillBlock" and len(parts) == 3:
        path, tick = parts[1], parts[2]
        reference = median.get(f"BM_ReferenceFillBlock/{tick}")
        if reference is not None:
            ratios.append((path, tick, reference / seconds, fallbacks.get(name, 0.0)))
if ratios:
    print()
    print("generator path vs reference transcription:")
    for path, tick, ratio, fell in ratios:
        print(f"  {path:<7} tick {tick:>5}: {ratio:6.2f}x faster, "
              f"{fell:.2f} fall-backs to the C library's sine per block")

if turnarounds:
    print()
    print("block turnaround (fill, hand-over, draw and present), over the blocks of one run:")
    for run in turnarounds:
        med, p99 = run["median_ms"], run["p99_ms"]
        print(f"{run['run_name'].split('/iterations')[0]}: median {med:.3f} ms "
              f"({100 * med / 1e3 / BLOCK_SECONDS:.1f}% of the 46.4 ms block time), "
              f"p99 {p99:.3f} ms ({100 * p99 / 1e3 / BLOCK_SECONDS:.1f}%), "
              f"{run['iterations']} blocks")
        print("  parts, median / p99 ms: " + ", ".join(
            f"{part} {run[part + '_median_ms']:.3f} / {run[part + '_p99_ms']:.3f}"
            for part in PARTS if part + "_median_ms" in run))
PY

# The real program's figures: a tool of tests/e2e, its count, what it measures.
program_figure() {
    local tool=$1 count=$2 what=$3
    [ "$count" -gt 0 ] || return 0
    echo
    if ! FOLDTONE_BIN="$(cd "$build" && pwd)/foldtone" python3 "$root/tests/e2e/$tool" "$count" \
        2>"$log"; then
        cat "$log" >&2
        echo "bench-report: the $what measurement failed" >&2
        exit 1
    fi
}
program_figure latency.py "${FOLDTONE_LATENCY_TRIALS:-20}" latency
program_figure first_sound.py "${FOLDTONE_FIRST_SOUND_RUNS:-10}" first-sound
