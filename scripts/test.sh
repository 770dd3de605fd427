#!/bin/sh
# Checks the C++ format, then builds and runs every test under CTest.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh
sh scripts/format.sh --check
sh scripts/build.sh
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
