# shellcheck shell=bash
# Sourced by the fetch scripts: fetches a Debian source package through a private apt
# configuration (its own sources list, lists and cache under a work folder), so the machine's
# apt setup is left untouched. apt verifies every file against the suite's signed Release file
# with the machine's Debian keyring. The caller defines fail MESSAGE.
#   source_setup WORK           an empty private configuration in WORK (sets apt_opts)
#   source_suite SUITE          points it at SUITE of the machine's own mirror; fails if unreachable
#   source_versions PACKAGE     the versions of PACKAGE's source that the suite has
#   source_fetch PACKAGE=VER    downloads that source into WORK and unpacks it into WORK/src
#   source_patch PATCH...       applies patches (patch -p1) to WORK/src

# The mirror is whatever the machine already uses for Debian's main archive.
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
    source_uri=$(mirror_uri | head -n 1)
    [ -n "$source_uri" ] || fail "no Debian archive is configured in /etc/apt."
    command -v dpkg-source >/dev/null || fail "dpkg-source is missing (Debian package dpkg-dev)."
    rm -rf "$source_work"
    mkdir -p "$source_work/apt/lists/partial" "$source_work/apt/cache/archives/partial" \
             "$source_work/apt/etc/sources.list.d" "$source_work/apt/etc/preferences.d"
    apt_opts=(-o "Dir::Etc::SourceList=$source_work/apt/etc/sources.list"
              -o "Dir::Etc::SourceParts=$source_work/apt/etc/sources.list.d"
              -o "Dir::Etc::Preferences=$source_work/apt/etc/preferences"
              -o "Dir::Etc::PreferencesParts=$source_work/apt/etc/preferences.d"
              -o "Dir::State::Lists=$source_work/apt/lists"
              -o "Dir::Cache=$source_work/apt/cache"
              -o "APT::Sandbox::User=root")
}

source_suite() {
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $source_uri $1 main" \
        >"$source_work/apt/etc/sources.list"
    apt-get "${apt_opts[@]}" -qq update
}

source_versions() {
    apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }'
}

source_fetch() {
    (cd "$source_work" && apt-get "${apt_opts[@]}" -qq source --download-only "$1") || return 1
    (cd "$source_work" && dpkg-source -x "${1%%=*}"_*.dsc src >"$source_work/extract.log" 2>&1)
}

source_patch() {
    local p
    command -v patch >/dev/null || fail "patch is missing (Debian package patch)."
    for p in "$@"; do
        patch -d "$source_work/src" -p1 --forward --batch <"$p" >>"$source_work/patch.log" 2>&1 ||
            { cat "$source_work/patch.log" >&2; fail "$(basename "$p") does not apply."; }
    done
}
