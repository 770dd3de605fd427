#!/bin/sh
# Builds what the program needs (not the tests), starts the loopback cloud emulator, writes a
# config.xml that points at it, runs the program, and stops the emulator when the program ends.
# The program runs from build/run/, a copy of the application folder, so that the shipped
# config.xml in build/bin stays as built. Without a display it runs on the offscreen platform.
#
#   sh scripts/run.sh [program arguments]
#   sh scripts/run.sh --emulator    brings the emulator back, on the port the running program
#                                   was given, after it stopped while the program runs; it serves
#                                   until Ctrl+C
set -eu
cd "$(dirname "$0")/.."

# The emulator's state holds uploaded files, pending codes, password hashes and mobile numbers:
# the folder and everything in it are the user's alone (the emulator itself writes with umask 077).
state="${XDG_DATA_HOME:-$HOME/.local/share}/velmora-cloudsim"
(umask 077 && mkdir -p "$state")
chmod 700 "$state"
find "$state" -maxdepth 1 -type f -exec chmod 600 {} +
# The port the running program was given, while it runs.
portfile="$state/port"

if [ "${1:-}" = "--emulator" ]; then
    if [ ! -s "$portfile" ]; then
        echo "run.sh: no program of the run command is running (no $portfile)" >&2
        exit 1
    fi
    port=$(cat "$portfile")
    sh scripts/build.sh cloudsim_server
    echo "run.sh: the emulator serves the running program again on 127.0.0.1:$port (Ctrl+C stops it)"
    exec ./build/bin/cloudsim --store "$state/cloud.db" --port "$port"
fi

sh scripts/build.sh velmora_run

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
    export QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox}"

rm -f "$portfile"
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

echo "run.sh: the emulator listens on 127.0.0.1:$port; if it stops, 'sh scripts/run.sh --emulator' brings it back"
status=0
./build/run/velmora "$@" || status=$?
exit "$status"
