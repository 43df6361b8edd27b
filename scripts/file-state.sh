#!/bin/sh
# Counts the mutable variables each source file defines outside functions' code: file-scope
# and static members, function-local statics and thread-locals, read from the symbol tables
# of the objects a build made (their .data, .bss and thread-local sections; constants and
# relocated constants are left out, and so are the guards of local statics).
#   scripts/file-state.sh [-v] [BUILD_DIR] [SOURCE_DIR...]
# Defaults: build/, and src/platform, src/app, src/app/audio and src/app/tone. -v names each variable.
set -eu
verbose=0
if [ "${1:-}" = -v ]; then verbose=1; shift; fi
build=${1:-build}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- src/platform src/app src/app/audio src/app/tone
total=0
for dir in "$@"; do
    for source in "$dir"/*.cpp; do
        # The program's own objects: the first target that compiled the file (tests may
        # compile it again).
        object=$(find "$build/CMakeFiles" -path "*/$source.o" 2>/dev/null | sort | head -n 1)
        if [ -z "$object" ]; then
            echo "$source: no object in $build" >&2
            continue
        fi
        names=$(objdump -t "$object" | awk 'NF > 3 && $(NF-2) ~ /^\.(bss|data|tbss|tdata)(\.rel(\.local)?)?$/ && $NF !~ /^(\.|_ZGV)/ {print $NF}' | c++filt)
        count=$(printf '%s' "$names" | grep -c . || true)
        total=$((total + count))
        printf '%3d %s\n' "$count" "$source"
        [ "$verbose" = 1 ] && [ "$count" -gt 0 ] && printf '%s\n' "$names" | sed 's/^/      /'
    done
done
printf '%3d in all\n' "$total"
