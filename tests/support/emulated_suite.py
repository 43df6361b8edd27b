#!/usr/bin/env python3
"""Runs a GoogleTest binary under qemu-user as another x86-64 processor, in parallel shards.

    emulated_suite.py --emulator qemu-x86_64 --cpu Nehalem --filter 'PATTERN' -- BINARY

The tests' own children start under the same emulator (FOLDTONE_TEST_EMULATOR). Prints how
many tests ran, passed, were skipped (with the reasons given) and failed; fails if any shard
fails or nothing ran.
"""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--cpu", required=True)
    parser.add_argument("--filter", required=True)
    parser.add_argument("--shards", type=int, default=4,
                        help="emulators at once, at most one per core this may run on")
    parser.add_argument("binary")
    args = parser.parse_args()

    emulator = shutil.which(args.emulator)
    if emulator is None:
        sys.exit(f"emulated_suite: {args.emulator} not found (scripts/setup.sh --test installs qemu-user)")
    command = [emulator, "-cpu", args.cpu]
    env = dict(os.environ, FOLDTONE_TEST_EMULATOR=" ".join(command))
    shards = max(1, min(args.shards, len(os.sched_getaffinity(0))))
    runs = []
    for index in range(shards):
        shard_env = dict(env, GTEST_TOTAL_SHARDS=str(shards), GTEST_SHARD_INDEX=str(index))
        runs.append(subprocess.Popen(command + [args.binary, f"--gtest_filter={args.filter}"],
                                     env=shard_env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True))

    totals = collections.Counter()
    reasons = collections.defaultdict(list)  # reason -> skipped tests
    failed_shards = []
    for index, run in enumerate(runs):
        output, _ = run.communicate()
        lines = output.splitlines()
        for i, line in enumerate(lines):
            ran = re.match(r"\[==========\] (\d+) tests? from .* ran\.", line)
            if ran:
                totals["ran"] += int(ran.group(1))
            for word in ("PASSED", "SKIPPED", "FAILED"):
                count = re.match(rf"\[\s*{word}\s*\] (\d+) tests?[,.]", line)
                if count:
                    totals[word.lower()] += int(count.group(1))
            if line.endswith(": Skipped"):
                reason = lines[i + 1] if i + 1 < len(lines) else ""
                name = next((l.split()[3] for l in lines[i + 1:] if l.startswith("[  SKIPPED ] ")), "?")
                reasons[reason].append(name)
        if run.returncode != 0:
            failed_shards.append(index)
            print(output)

    print(f"{' '.join(command)} {os.path.basename(args.binary)} --gtest_filter='{args.filter}' "
          f"in {shards} shards: {totals['ran']} tests ran, {totals['passed']} passed, "
          f"{totals['skipped']} skipped, {totals['failed']} failed")
    for reason, names in sorted(reasons.items()):
        suites = collections.Counter(re.sub(r"/\d+$", "", n.split(".")[0]) for n in names)
        print(f"  skipped {len(names)}: {reason} ("
              + ", ".join(f"{suite} {count}" for suite, count in sorted(suites.items())) + ")")
    if failed_shards or totals["ran"] == 0:
        sys.exit(f"emulated_suite: shards {failed_shards} failed" if failed_shards
                 else "emulated_suite: no test ran")


if __name__ == "__main__":
    main()
