#!/bin/sh
# Installs the Debian 12 packages the build and the tests need, when any is missing.
#   build:   cmake, ninja, g++, pkg-config
#   Qt 5.15: base, declarative (QML), WebEngine, the SQLite driver, the QtQuick and QtQuick.Window
#            QML modules (the stand-in interface in resource.dat is a Window)
#   packwell: QuaZip for Qt 5; zip/unzip and Python's zipfile (python3) check its archives in the tests
#   packwell tests: the system's minizip (libminizip1), loaded ahead of QuaZip by one test helper
#   Capstan:  FFmpeg's libraries (H.264 through libx264, AAC); ffprobe checks its files
#   capture engine stand-in: libavdevice reads real cameras (video4linux2) and microphones
#            (PulseAudio, ALSA)
#   slidegrab: LibreOffice Impress (no GUI) converts slides, poppler-qt5 renders them
#   slidegrab bench: pdftoppm (poppler-utils), the bare renderer SlideGrab is measured against
#   Slidecast tests: the QML folder list model counts the pictures in the QML snippet
#   marlet tests: dbus-daemon runs a private session bus for the keyboard's hide request
#   on-screen keyboard: onboard, the program the keyboard items start; the marlet tests look for
#     its window on the virtual display with xwininfo and xprop (x11-utils)
#   report server and its tests: Node.js; sqlite3 looks into database files in the tests and
#     makes the per-account database template database/qkuser.db at build time
#   account details: libsodium seals the saved password
#   cloud emulator: OpenSSL's libcrypto makes its TLS key and certificate
#   run command: a CJK font for the interface's Chinese texts
#   report pages test: Chromium loads the report pages headless from the report server
#   stand-in interface: Qt Quick Controls 2 (with its templates) and Qt Quick Layouts for its pages
#   road test: Xvfb, the virtual X display on which the program's real windows are driven
#   report window: the Qt WebEngine QML module shows the report pages inside the program
#   slidegrab tests: strace slows each read of a deck, to show the time limit covers reading it
#   format check: clang-format (14 on Debian 12), which the test command runs over every C++ file
set -eu
packages="cmake ninja-build g++ pkg-config
qtbase5-dev qtdeclarative5-dev qtwebengine5-dev libqt5sql5-sqlite qml-module-qtquick2 qml-module-qtquick-window2
libquazip1-qt5-dev zip unzip python3 libminizip1
libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg libavdevice-dev
libpoppler-qt5-dev libreoffice-impress-nogui qml-module-qt-labs-folderlistmodel dbus-daemon poppler-utils
nodejs sqlite3 fonts-wqy-microhei
libsodium-dev libssl-dev chromium
qml-module-qtquick-controls2 qml-module-qtquick-templates2 qml-module-qtquick-layouts xvfb
qml-module-qtwebengine onboard x11-utils clang-format strace"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi
