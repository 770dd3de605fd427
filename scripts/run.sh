#!/bin/sh
# Builds, starts the loopback cloud emulator, writes a config.xml that points at it, runs the
# program, and stops the emulator when the program ends. The program runs from build/run/, a
# copy of the application folder, so that the shipped config.xml in build/bin stays as built.
# Without a display it runs on the offscreen platform.
set -eu
cd "$(dirname "$0")/.."
sh scripts/build.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
    export QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox}"

state="${XDG_DATA_HOME:-$HOME/.local/share}/velmora-cloudsim"
mkdir -p "$state"
portfile=$(mktemp)
# On a fresh state the emulator makes a small school and prints its teachers' names and
# passwords once; they stay in school-accounts.txt (readable by the user alone).
./build/bin/cloudsim --store "$state/cloud.db" --port-file "$portfile" --school "$state/school-accounts.txt" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -f "$portfile"' EXIT
trap 'exit 130' INT TERM

tries=0
while [ ! -s "$portfile" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$sim" 2>/dev/null; then
        echo "run.sh: the cloud emulator did not start" >&2
        exit 1
    fi
    sleep 0.1
done
port=$(cat "$portfile")

rm -rf build/run
cp -a build/bin build/run
cat > build/run/config.xml <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Config>
    <VelMora>
        <Host>127.0.0.1</Host>
        <Port>$port</Port>
        <DownloadPage>http://127.0.0.1:$port/download</DownloadPage>
    </VelMora>
    <UserCenter>
        <Host>127.0.0.1</Host>
        <Port>$port</Port>
    </UserCenter>
    <LocalReport>
        <Host>127.0.0.1</Host>
        <Port>18680</Port>
    </LocalReport>
</Config>
XML

status=0
./build/run/velmora "$@" || status=$?
exit "$status"
