#!/bin/sh
# Runs one test with a per-user data folder of its own, removed when the test ends.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/velmora-test.XXXXXX") || exit 1
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/home" "$root/data" "$root/config" "$root/runtime" "$root/tmp"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
       XDG_RUNTIME_DIR="$root/runtime" XDG_CACHE_HOME="$root/home/.cache" TMPDIR="$root/tmp"
"$@"
rc=$?
exit $rc
