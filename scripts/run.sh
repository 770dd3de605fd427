#!/bin/sh
# Builds what the program needs (not the tests), starts the loopback cloud emulator, writes a
# config.xml that points at it, runs the program, and stops the emulator when the program ends.
# The program runs from build/run/, a copy of the application folder, so that the shipped
# config.xml in build/bin stays as built. Without a display it runs on the offscreen platform.
#
#   sh scripts/run.sh [program arguments]
#   sh scripts/run.sh --emulator    brings the emulator back, on the port the running program
#                                   was given, after it stopped while the program runs; it serves
#                                   until Ctrl+C. When another program took that port, it says
#                                   whose it is and ends.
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
# The certificate the emulator presents (its key stays in cloudsim-tls.pem beside the store): the
# program trusts it alone for the loopback cloud, so a program of another user that takes the port
# fails the TLS handshake and is sent nothing.
certfile="$state/certificate.pem"

# Who listens on the loopback TCP port $1 (on 127.0.0.1 or on every address), from the system's
# socket tables: "user nobody, uid 65534, process ..." (the process only where ss may show it);
# empty when nobody listens there.
port_holder() {
    hex=$(printf '%04X' "$1")
    uid=$(awk -v port="$hex" '
        $4 == "0A" {
            split($2, local, ":")
            if (local[2] != port) next
            a = local[1]
            if (FILENAME ~ /tcp6$/) {
                if (a == "00000000000000000000000000000000" || a == "00000000000000000000000001000000" \
                    || (substr(a, 1, 24) == "0000000000000000FFFF0000" && substr(a, 31, 2) == "7F")) { print $8; exit }
            } else if (a == "00000000" || substr(a, 7, 2) == "7F") { print $8; exit }
        }' /proc/net/tcp /proc/net/tcp6 2>/dev/null)
    [ -n "$uid" ] || return 0
    user=$(getent passwd "$uid" | cut -d: -f1)
    process=$(ss -Hltnp "sport = :$1" 2>/dev/null | sed -n 's/.*users:((\(.*\)))$/\1/p' | head -n 1)
    printf 'user %s, uid %s%s' "${user:-?}" "$uid" "${process:+, process $process}"
}

if [ "${1:-}" = "--emulator" ]; then
    if [ ! -s "$portfile" ]; then
        echo "run.sh: no program of the run command is running (no $portfile)" >&2
        exit 1
    fi
    port=$(cat "$portfile")
    holder=$(port_holder "$port")
    if [ -n "$holder" ]; then
        echo "run.sh: 127.0.0.1:$port is held by another program ($holder): the emulator cannot serve there," >&2
        echo "run.sh: and the running program sends that port nothing while another user holds it." >&2
        echo "run.sh: stop that program and run 'sh scripts/run.sh --emulator' again, or end the program and start it with 'sh scripts/run.sh'" >&2
        exit 1
    fi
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

rm -f "$portfile" "$certfile"
# On a fresh state the emulator makes a small school and prints its teachers' names and
# passwords once; they stay in school-accounts.txt (readable by the user alone).
./build/bin/cloudsim --store "$state/cloud.db" --port-file "$portfile" --certificate-file "$certfile" --school "$state/school-accounts.txt" &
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
certificate=$(cat "$certfile")

rm -rf build/run
cp -a build/bin build/run
cat > build/run/config.xml <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Config>
    <VelMora>
        <Host>127.0.0.1</Host>
        <Port>$port</Port>
        <DownloadPage>http://127.0.0.1:$port/download</DownloadPage>
        <Certificate>
$certificate
        </Certificate>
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
