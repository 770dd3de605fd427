#!/bin/sh
# Builds and runs every test under CTest.
set -eu
cd "$(dirname "$0")/.."
sh scripts/build.sh
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
