#!/bin/sh
# Builds the project with a sanitizer into a folder of its own and runs the tests under it.
#
#     sh scripts/sanitize.sh address,undefined   # the whole suite under ASan and UBSan
#     sh scripts/sanitize.sh thread              # the capture, recorder, transfer and task tests under TSan
#
# Further arguments go to ctest (for example -R tst_kxcoursedbhelper). The build folder is
# build-sanitize-<kind>/ beside build/; ccache is used when it is installed. The only suppressions
# are those in scripts/sanitize.supp. Any report fails its test.
set -eu
kind=${1:-}
case "$kind" in
address,undefined | undefined,address) kind=address,undefined ;;
thread) ;;
*)
    echo "usage: sh scripts/sanitize.sh address,undefined | thread [ctest arguments]" >&2
    exit 2
    ;;
esac
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-sanitize-$(echo "$kind" | tr ',' '-')"
jobs=${JOBS:-3}

if command -v ccache >/dev/null 2>&1; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE="$kind"
cmake --build "$build" --parallel "$jobs"

# Each sanitizer reads only the suppression kinds it knows; the one file is split per sanitizer.
supp="$build/suppressions"
mkdir -p "$supp"
grep '^leak:' "$root/scripts/sanitize.supp" >"$supp/lsan.supp" || true
grep -E '^(race|race_top|mutex|thread|signal|deadlock|called_from_lib):' "$root/scripts/sanitize.supp" \
    >"$supp/tsan.supp" || true

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
# Qt's libraries are built without frame pointers: the fast unwinder stops inside them, and the
# suppressions by library would never see the plug-in that made an allocation.
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# On a real display (the road test under Xvfb) Mesa's llvmpipe compiles shaders and registers
# their unwind tables; the unwinder's first look at them allocates under its own lock, and the
# slow unwinder above, called from that allocation, re-enters it and the thread waits on itself.
# softpipe without LLVM compiles nothing.
export GALLIUM_DRIVER=softpipe DRAW_USE_LLVM=0
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1"

cd "$build"
if [ "$kind" = thread ]; then
    # The parts with threads of their own: capture, the recorder, file transfer (the library and
    # the lesson's uploads and downloads) and tasks.
    set -- -R 'tst_(kxavrecorder|kxmediaforge|kxpreviewframefeeder|mediaforge|capstan|clocktimer|audiopacer|videoframestore|downloader|synch|kxcourseupload|kxcourseopen|kxcoursedetails)' "$@"
fi
ctest --output-on-failure --parallel "$jobs" --timeout 900 "$@"
