# shellcheck shell=bash
# Sourced by the fetch scripts: fetches one pinned Debian source package through a private apt
# configuration (its own sources list, lists and cache under a work folder), so the machine's
# apt setup is left untouched. The caller defines fail MESSAGE, which prints one line and exits;
# it runs inside these functions, so their locals are named apart from the callers' variables
# that a message reads (pins, version, work).
#
# What is verified before anything is unpacked:
#   - the suite's Release file is signed by the machine's Debian keyring (apt checks it on
#     update). Its date is not checked (Acquire::Check-Valid-Until=false), so an archive that
#     is a snapshot, whose Release file has expired, still serves;
#   - the suite's Sources index matches the hash that the signed Release file gives it (apt);
#   - every file that index lists for the package has the SHA-256 pinned in
#     scripts/source-pins, no more files and no fewer;
#   - every downloaded file has that SHA-256 (apt while downloading, then sha256sum here).
# An archive may lack a .dsc that its index lists. The .dsc is then written again from the
# index's entry (which is what a .dsc holds, less its signature), and dpkg-source checks the
# tarballs against it; such a .dsc has no file hash of its own to check, but the index's hash
# for it was matched against the pin.
#
#   source_setup WORK                 an empty private configuration in WORK (sets apt_opts)
#   source_pins PINS PACKAGE VERSION  the pinned "SHA256 FILE" lines of that version
#   source_pinned_versions PINS PACKAGE   the versions PINS has for PACKAGE
#   source_fetch PINS PACKAGE VERSION finds the version in a suite of the machine's archive,
#                                     downloads, verifies and unpacks it into WORK/src
#   source_patch PATCH...             applies patches (patch -p1) to WORK/src
#   source_cmake_install NAME SOURCE PREFIX ARG...  configures the CMake project in SOURCE
#                                     (a Release build in WORK/build), builds and installs it
# The steps of source_fetch, also on their own:
#   source_find PACKAGE VERSION       the suite holding it; its index entry into WORK/entry
#   source_download PINS PACKAGE VERSION  downloads WORK/entry's files into WORK
#   source_verify PINS PACKAGE VERSION    checks the files in WORK against the pins
#   source_rebuild_dsc DSC            writes DSC in WORK again from WORK/entry
#   source_unpack DSC                 unpacks DSC (a file in WORK) into WORK/src

# The archive is whatever the machine already uses for Debian's main archive, unless
# FOLDTONE_DEBIAN_ARCHIVE names another (with FOLDTONE_DEBIAN_KEYRING, the keyring it is
# signed with).
mirror_uri() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '/^URIs:/ { u = $2 } /^Suites:/ { if ($0 !~ /security/ && u != "") { print u; exit } }
             /^$/ { u = "" }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '$1 == "deb" && $0 !~ /security/ {
                 for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i; exit }
             }' "$f"
    done
}

source_setup() {
    source_work=$1
    source_uri=${FOLDTONE_DEBIAN_ARCHIVE:-$(mirror_uri | head -n 1)}
    source_keyring=${FOLDTONE_DEBIAN_KEYRING:-/usr/share/keyrings/debian-archive-keyring.gpg}
    [ -n "$source_uri" ] || fail "no Debian archive is configured in /etc/apt"
    command -v dpkg-source >/dev/null || fail "dpkg-source is missing (Debian package dpkg-dev)"
    rm -rf "$source_work"
    mkdir -p "$source_work/apt/lists/partial" "$source_work/apt/cache/archives/partial" \
             "$source_work/apt/etc/sources.list.d" "$source_work/apt/etc/preferences.d"
    apt_opts=(-o "Dir::Etc::SourceList=$source_work/apt/etc/sources.list"
              -o "Dir::Etc::SourceParts=$source_work/apt/etc/sources.list.d"
              -o "Dir::Etc::Preferences=$source_work/apt/etc/preferences"
              -o "Dir::Etc::PreferencesParts=$source_work/apt/etc/preferences.d"
              -o "Dir::State::Lists=$source_work/apt/lists"
              -o "Dir::Cache=$source_work/apt/cache"
              -o "Acquire::Check-Valid-Until=false"
              -o "APT::Sandbox::User=root")
}

source_pins() {
    awk -v p="$2" -v v="$3" '$1 == p && $2 == v { print $3, $4 }' "$1"
}

source_pinned_versions() {
    awk -v p="$2" '$1 == p { print $2 }' "$1" | uniq | tr '\n' ' ' | sed 's/ $//'
}

# The suites to look in: the machine's own release and its updates, then the archive's
# lasting names for its releases, oldest first. A suite the archive lacks is passed over.
source_suites() {
    local codename
    codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
    [ -z "$codename" ] || echo "$codename $codename-updates"
    echo "oldoldstable oldstable stable testing unstable"
}

# The index entry of PACKAGE VERSION in the suite that the private configuration points at.
source_entry() {
    apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>/dev/null |
        awk -v v="$2" 'BEGIN { RS = "" }
                       { n = split($0, line, "\n")
                         for (i = 1; i <= n; i++) if (line[i] == "Version: " v) { print; exit } }'
}

source_find() {
    local suite entry seen=""
    for suite in $(source_suites); do
        case " $seen " in *" $suite "*) continue ;; esac
        seen="$seen $suite"
        echo "deb-src [signed-by=$source_keyring] $source_uri $suite main" \
            >"$source_work/apt/etc/sources.list"
        apt-get "${apt_opts[@]}" -qq update >/dev/null 2>&1 || continue
        entry=$(source_entry "$1" "$2")
        if [ -n "$entry" ]; then
            printf '%s\n' "$entry" >"$source_work/entry"
            # shellcheck disable=SC2034 # read by the fetch scripts
            source_found_suite=$suite
            return 0
        fi
    done
    return 1
}

# The "SHA256 FILE" lines of WORK/entry.
source_entry_files() {
    awk '/^[^ ]/ { in_list = ($1 == "Checksums-Sha256:") } in_list && /^ / { print $1, $3 }' \
        "$source_work/entry"
}

# Downloads the files of WORK/entry, each checked by apt against its pinned hash, after the
# entry's own list of files and hashes was found to be the pinned one.
source_download() {
    local pinned listed directory hash file
    pinned=$(source_pins "$@")
    listed=$(source_entry_files)
    while read -r hash file; do
        grep -qxF "$hash $file" <<<"$pinned" ||
            fail "$2 $3: the archive's signed index gives $file the SHA-256 $hash, which" \
                 "scripts/source-pins does not pin (nothing was unpacked)"
    done <<<"$listed"
    while read -r hash file; do
        grep -qxF "$hash $file" <<<"$listed" ||
            fail "$2 $3: the archive's signed index does not list $file with the pinned SHA-256" \
                 "$hash (nothing was unpacked)"
    done <<<"$pinned"
    directory=$(awk '$1 == "Directory:" { print $2; exit }' "$source_work/entry")
    while read -r hash file; do
        /usr/lib/apt/apt-helper "${apt_opts[@]}" download-file "$source_uri/$directory/$file" \
            "$source_work/$file" "SHA256:$hash" >"$source_work/download.log" 2>&1 && continue
        rm -f "$source_work/$file"
        case $file in
            *.dsc) source_rebuild_dsc "$file" ;;
            *) fail "$2 $3: $file, listed by the archive's index, cannot be downloaded with" \
                    "its pinned SHA-256" ;;
        esac
    done <<<"$pinned"
}

source_rebuild_dsc() {
    echo "$(basename "$0" .sh): the archive lacks $1; it is written again from its signed index" >&2
    awk -v dsc="$1" '
        /^[^ ]/ { field = $1; skip = (field ~ /^(Directory|Priority|Section):$/) }
        skip { next }
        field == "Package:" { sub(/^Package:/, "Source:") }
        /^ / && (field == "Files:" || field ~ /^Checksums-/) && $NF == dsc { next }
        NF { print }' "$source_work/entry" >"$source_work/$1"
    source_rebuilt_dsc=$1
}

# Every pinned file is present with its pinned hash; a .dsc written again from the index has
# no file hash of its own to match.
source_verify() {
    local hash file actual
    while read -r hash file; do
        [ "$file" != "${source_rebuilt_dsc:-}" ] || continue
        actual=$(sha256sum "$source_work/$file" 2>/dev/null | awk '{ print $1 }')
        [ "$actual" = "$hash" ] ||
            fail "$2 $3: $file has SHA-256 ${actual:-(missing)}, but scripts/source-pins pins" \
                 "$hash (nothing was unpacked)"
    done < <(source_pins "$@")
}

source_unpack() {
    (cd "$source_work" && dpkg-source -x "$1" src >"$source_work/extract.log" 2>&1) ||
        { cat "$source_work/extract.log" >&2; fail "dpkg-source cannot unpack $1"; }
}

source_fetch() {
    local dsc
    source_rebuilt_dsc=""
    dsc=$(source_pins "$@" | awk '$2 ~ /\.dsc$/ { print $2 }')
    [ -n "$dsc" ] || fail "scripts/source-pins pins no .dsc for $2 $3"
    source_find "$2" "$3" || return 1
    source_download "$@"
    source_verify "$@"
    source_unpack "$dsc"
}

source_patch() {
    local p
    command -v patch >/dev/null || fail "patch is missing (Debian package patch)"
    for p in "$@"; do
        patch -d "$source_work/src" -p1 --forward --batch <"$p" >>"$source_work/patch.log" 2>&1 ||
            { cat "$source_work/patch.log" >&2; fail "$(basename "$p") does not apply"; }
    done
}

source_cmake_install() {
    local name=$1 source=$2 prefix=$3
    shift 3
    cmake -S "$source" -B "$source_work/build" -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$source_work/configure.log" 2>&1 ||
        { tail -n 20 "$source_work/configure.log" >&2; fail "$name's configure failed"; }
    cmake --build "$source_work/build" -j "$(nproc)" >"$source_work/build.log" 2>&1 ||
        { tail -n 20 "$source_work/build.log" >&2; fail "$name's build failed"; }
    cmake --install "$source_work/build" >/dev/null
}
