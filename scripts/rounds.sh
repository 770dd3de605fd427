#!/bin/sh
# Runs the test suite of one build round after round, in the two shapes it must pass in, and
# prints for each round whether it was green, the tests that failed, the load average while it ran
# and its wall time. Not part of the test command; it uses the build that exists (sh scripts/build.sh
# or sh scripts/test.sh makes it) and builds nothing.
#
#   sh scripts/rounds.sh [--loaded N] [--two-core N] [--loops N] [--build DIR] [--tests REGEX]
#
#   --loaded N    N rounds at full parallelism (ctest --parallel $(nproc)) on a machine kept busy
#                 at a load of twice its processors: busy loops are started for what the load
#                 average falls short of that before the first round (--loops N starts exactly N).
#                 They run in this script's session, beside the suite, as the other work of a CI
#                 job would. Default 1.
#   --two-core N  N rounds on two processors: taskset -c 0,1, so that nproc reports 2 and CTest
#                 runs two tests at a time, as the test command does there. Default 1.
#   --build DIR   the build folder (default build/).
#   --tests REGEX only the tests whose names match (ctest -R), to try a shape on a few.
#
# Each round's whole CTest output goes to DIR/rounds/SHAPE-N.log. The load average is the
# one-minute figure, read every 10 s while the round runs: its mean and its highest value.
set -eu
cd "$(dirname "$0")/.."

loaded=1
twocore=1
loops=""
build=build
only=""
while [ $# -gt 0 ]; do
    case $1 in
    --loaded) loaded=$2; shift 2 ;;
    --two-core) twocore=$2; shift 2 ;;
    --loops) loops=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --tests) only=$2; shift 2 ;;
    *) echo "rounds: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -f "$build/CTestTestfile.cmake" ] || { echo "rounds: no build in $build" >&2; exit 2; }
build=$(cd "$build" && pwd)
mkdir -p "$build/rounds"

busy=""
sampler=""
stop_busy() {
    for pid in $busy; do kill "$pid" 2>/dev/null || true; done
    busy=""
}
stop_sampler() {
    [ -n "$sampler" ] && kill "$sampler" 2>/dev/null || true
    sampler=""
}
trap 'stop_sampler; stop_busy' EXIT
trap 'exit 130' INT TERM

load1() { cut -d' ' -f1 /proc/loadavg; }

# round SHAPE NUMBER PREFIX...: one CTest run of the whole suite under PREFIX (taskset or nothing).
round() {
    shape=$1 number=$2
    shift 2
    log="$build/rounds/$shape-$number.log"
    samples="$build/rounds/$shape-$number.load"
    rm -f "$build/Testing/Temporary/LastTestsFailed.log"
    load1 > "$samples"
    (while sleep 10; do load1 >> "$samples"; done) &
    sampler=$!
    start=$(date +%s)
    cores=$("$@" nproc)
    set +e
    (cd "$build" && "$@" ctest --output-on-failure --parallel "$cores" --timeout 600 ${only:+-R "$only"}) > "$log" 2>&1
    rc=$?
    set -e
    wall=$(($(date +%s) - start))
    stop_sampler
    failed=$(sed 's/^[0-9]*://' "$build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ' | sed 's/ $//')
    result=green
    [ "$rc" -eq 0 ] || result="not green (ctest $rc)"
    load=$(awk '{ s += $1; if ($1 > m) m = $1 } END { printf "mean %.1f, highest %.1f", s / NR, m }' "$samples")
    echo "$shape round $number: $result; failed: ${failed:-none}; $cores processors; load $load;" \
        "busy loops $busy_count; wall $wall s"
}

# What the load falls short of twice the processors, once, before the first round: a round's own
# load would still count in the average before the next.
cores=$(nproc)
busy_count=${loops:-$(awk -v want=$((2 * cores)) -v have="$(load1)" \
    'BEGIN { n = want - int(have + 0.5); print (n > 0 ? n : 0) }')}
n=1
while [ "$n" -le "$loaded" ]; do
    i=0
    while [ "$i" -lt "$busy_count" ]; do
        sh -c 'while :; do :; done' &
        busy="$busy $!"
        i=$((i + 1))
    done
    round loaded "$n"
    stop_busy
    n=$((n + 1))
done

busy_count=0
n=1
while [ "$n" -le "$twocore" ]; do
    round two-core "$n" taskset -c 0,1
    n=$((n + 1))
done
