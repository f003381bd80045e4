#!/usr/bin/env bash
# Start-up to the operator window shown, with a recovered event of 25
# singers, 40 queued and 150 history entries, against a bare Qt program that
# shows an empty 1280 x 800 QMainWindow: both end at their window's first
# paint. Whole processes are timed (loading included), alternately, under
# one Xvfb server: the wall time, and the CPU time (user + system), which a
# busy machine disturbs less. Each figure is the median of 21 runs.
# Beside them, the window's form alone (WindowFormStartupProbe): the same
# controls built and painted with none of the program's work, the floor
# that start-up can approach.
# Expects bench/run to have built build-bench.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

cd "$JEXO_ROOT"
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
build-bench/bench/jexo_startup_probe --prepare "$data/local"

xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    set -euo pipefail
    data="$1"
    # Prints the wall and CPU microseconds of one run.
    run() {
        local s e cpu
        TIMEFORMAT="%3U %3S"
        s=$(date +%s%N)
        cpu=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
        e=$(date +%s%N)
        echo "$(( (e - s) / 1000 )) $(echo "$cpu" | awk "{printf \"%d\", (\$1 + \$2) * 1000000}")"
    }
    # One warm-up of each: the first run builds the media index cache.
    LOCALAPPDATA="$data/local" build-bench/bench/jexo_startup_probe >/dev/null 2>&1
    build-bench/bench/bare_qt_startup_probe >/dev/null 2>&1
    build-bench/bench/window_form_startup_probe >/dev/null 2>&1
    for i in $(seq 21); do
        echo "ours $(LOCALAPPDATA="$data/local" run build-bench/bench/jexo_startup_probe)"
        echo "ref $(run build-bench/bench/bare_qt_startup_probe)"
        echo "form $(run build-bench/bench/window_form_startup_probe)"
    done
' _ "$data" > "$data/times"

# median WHO COLUMN
median() {
    grep "^$1 " "$data/times" | awk -v c="$2" '{print $c}' | sort -n |
        awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
report() {
    awk -v name="$1" -v o="$2" -v r="$3" 'BEGIN {
        printf "%s: ours=%.1fms ref=%.1fms ratio=%.2f\n", name, o / 1000, r / 1000, o / r }'
}
report "startup to window shown (25 singers, 40 queued, 150 history), wall" \
    "$(median ours 2)" "$(median ref 2)"
report "startup to window shown (25 singers, 40 queued, 150 history), CPU" \
    "$(median ours 3)" "$(median ref 3)"
report "the window's form alone, no feature or event (floor), wall" \
    "$(median form 2)" "$(median ref 2)"
report "the window's form alone, no feature or event (floor), CPU" \
    "$(median form 3)" "$(median ref 3)"
