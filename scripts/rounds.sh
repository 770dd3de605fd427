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
#   --pair LIST   the two processors of those rounds (default 0,1), to run rounds of several
#                 builds side by side on a larger machine.
#   --build DIR   the build folder (default build/).
#   --tests REGEX only the tests whose names match (ctest -R), to try a shape on a few.
#
# Each round's whole CTest output goes to DIR/rounds/SHAPE-N.log. The load is read every 10 s
# while the round runs; its mean and its highest value are given. On the whole machine it is the
# one-minute load average. On a part of a larger one (a pair, or the script itself started under
# taskset -c 0-7 as an 8-processor machine) the load average would count the other processors'
# work too: it is then the number of threads running or ready to run on the round's processors,
# the figure the load average averages.
set -eu
cd "$(dirname "$0")/.."

loaded=1
twocore=1
loops=""
pair=0,1
build=build
only=""
while [ $# -gt 0 ]; do
    case $1 in
    --loaded) loaded=$2; shift 2 ;;
    --two-core) twocore=$2; shift 2 ;;
    --pair) pair=$2; shift 2 ;;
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

# The processors this script may use, as taskset lists them (0-7, or 0,1).
own_cpus=$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)

# load_on LIST: the load of the processors in LIST, as said above.
load_on() {
    if [ "$(taskset -c "$1" nproc)" -eq "$(nproc --all)" ]; then
        load1
        return
    fi
    cat /proc/[0-9]*/task/[0-9]*/stat 2>/dev/null | awk -v list="$1" '
        BEGIN {
            n = split(list, parts, ",")
            for (i = 1; i <= n; i++) {
                m = split(parts[i], range, "-")
                for (c = range[1]; c <= range[m]; c++) on[c] = 1
            }
        }
        # After the command name (which may hold spaces), the state is the first field and the
        # processor it last ran on the 37th. This reading (cat, awk) does not count.
        {
            name = $0
            sub(/^[0-9]+ \(/, "", name)
            sub(/\) [^)]*$/, "", name)
            sub(/^.*\) /, "")
            if (name != "cat" && name !~ /awk$/ && ($1 == "R" || $1 == "D") && ($37 in on)) count++
        }
        END { print count + 0 }'
}

# round SHAPE NUMBER CPUS PREFIX...: one CTest run of the whole suite on the processors CPUS,
# under PREFIX (taskset or nothing).
round() {
    shape=$1 number=$2 cpus=$3
    shift 3
    log="$build/rounds/$shape-$number.log"
    samples="$build/rounds/$shape-$number.load"
    rm -f "$build/Testing/Temporary/LastTestsFailed.log"
    load_on "$cpus" > "$samples"
    (while sleep 10; do load_on "$cpus" >> "$samples"; done) &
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
busy_count=${loops:-$(awk -v want=$((2 * cores)) -v have="$(load_on "$own_cpus")" \
    'BEGIN { n = want - int(have + 0.5); print (n > 0 ? n : 0) }')}
n=1
while [ "$n" -le "$loaded" ]; do
    i=0
    while [ "$i" -lt "$busy_count" ]; do
        sh -c 'while :; do :; done' &
        busy="$busy $!"
        i=$((i + 1))
    done
    round loaded "$n" "$own_cpus"
    stop_busy
    n=$((n + 1))
done

busy_count=0
n=1
while [ "$n" -le "$twocore" ]; do
    round two-core "$n" "$pair" taskset -c "$pair"
    n=$((n + 1))
done
