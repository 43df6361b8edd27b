#!/usr/bin/env bash
# Builds the unit tests and the program with AddressSanitizer + UndefinedBehaviorSanitizer,
# runs the unit tests and one played run of the program under them, then the same run with
# ThreadSanitizer. Any report fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Leak checking stays on for the unit tests. For the program it is off: the audio back end
# and the GL driver are libraries loaded and unloaded at run time, and what they keep is
# reported against modules that are gone by then, which no suppression can name.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)"
ASAN_OPTIONS=detect_leaks=1 ctest --preset sanitize -L unit
(cd tests/e2e && ASAN_OPTIONS=detect_leaks=0 FOLDTONE_BIN="$root/build-sanitize/foldtone" \
    python3 -m unittest -v sanitized_run)

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$(nproc)" --target foldtone
# raylib's audio module is linked as built by its own build, without instrumentation, so
# only the program's side of each meeting is watched. The one suppression is for the GL
# driver's own threads (tests/tsan.supp says why).
(cd tests/e2e && TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tests/tsan.supp" \
    FOLDTONE_BIN="$root/build-tsan/foldtone" python3 -m unittest -v sanitized_run)
