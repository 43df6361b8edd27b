#!/usr/bin/env python3
"""Runs a GoogleTest binary under qemu-user as another x86-64 processor, in parallel shards.

    emulated_suite.py --emulator qemu-x86_64 --cpu Nehalem --filter 'PATTERN' -- BINARY

The tests' own children start under the same emulator (FOLDTONE_TEST_EMULATOR). Each shard
writes GoogleTest's JSON report; this prints how many tests ran, passed, were skipped (by
suite) and failed, and fails if any shard fails, a shard leaves no report, or nothing ran.
"""
import argparse
import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile


def outcomes(report):
    """(outcome, suite, test) of each test a shard's JSON report lists as run."""
    for suite in report.get("testsuites", []):
        for test in suite.get("testsuite", []):
            if test.get("status") != "RUN":
                continue
            if test.get("failures"):
                outcome = "failed"
            elif test.get("result") == "SKIPPED":
                outcome = "skipped"
            else:
                outcome = "passed"
            yield outcome, suite["name"], test["name"]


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
    reports = tempfile.TemporaryDirectory(prefix="foldtone-emulated-")
    runs = []
    for index in range(shards):
        shard_env = dict(env, GTEST_TOTAL_SHARDS=str(shards), GTEST_SHARD_INDEX=str(index))
        report = os.path.join(reports.name, f"shard{index}.json")
        runs.append((report, subprocess.Popen(
            command + [args.binary, f"--gtest_filter={args.filter}", f"--gtest_output=json:{report}"],
            env=shard_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)))

    totals = collections.Counter()
    skipped = collections.Counter()  # suite (parameters left off) -> skipped tests
    failed_shards = []
    for index, (report, run) in enumerate(runs):
        output, _ = run.communicate()
        try:
            with open(report) as f:
                results = list(outcomes(json.load(f)))
        except (OSError, ValueError):
            results = None  # the shard crashed before writing its report
        for outcome, suite, _ in results or []:
            totals["ran"] += 1
            totals[outcome] += 1
            if outcome == "skipped":
                skipped[re.sub(r"/\d+$", "", suite)] += 1
        if run.returncode != 0 or results is None:
            failed_shards.append(index)
            print(output)
    reports.cleanup()

    print(f"{' '.join(command)} {os.path.basename(args.binary)} --gtest_filter='{args.filter}' "
          f"in {shards} shards: {totals['ran']} tests ran, {totals['passed']} passed, "
          f"{totals['skipped']} skipped, {totals['failed']} failed")
    if skipped:
        print("  skipped: " + ", ".join(f"{suite} {count}" for suite, count in sorted(skipped.items())))
    if failed_shards or totals["ran"] == 0:
        sys.exit(f"emulated_suite: shards {failed_shards} failed" if failed_shards
                 else "emulated_suite: no test ran")


if __name__ == "__main__":
    main()
