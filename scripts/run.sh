#!/bin/sh
# Builds and starts the program. Without a display it runs on the offscreen platform.
set -eu
cd "$(dirname "$0")/.."
sh scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox}"
exec ./build/bin/velmora "$@"
