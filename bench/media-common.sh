# Shared by the media compare scripts: the benchmark build, cached synthetic
# trees and the median of a Google Benchmark run.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

jexo_install_packages jq findutils
cd "$JEXO_ROOT"

JEXO_BENCH_DIR="${JEXO_BENCH_DIR:-/tmp/jexo-bench}"
mkdir -p "$JEXO_BENCH_DIR"

# The benchmarks' build: nothing to do when bench/run has just built it.
media_bench_build() {
    jexo_build_bench >&2
}

# media_tree PAIRS [VIDEOS]: prints the path of a tree of PAIRS mp3+cdg pairs
# and VIDEOS videos (default PAIRS/10) under the artist folders of
# make-media-tree.sh, made once and kept between runs.
media_tree() {
    local pairs="$1"
    local videos="${2:-$(($1 / 10))}"
    local tree="$JEXO_BENCH_DIR/artist-tree-$pairs-$videos"
    if [ ! -e "$tree.complete" ]; then
        echo "making $tree" >&2
        bash bench/make-media-tree.sh "$tree" "$pairs" "$videos"
        touch "$tree.complete"
    fi
    echo "$tree"
}

# bench_medians PROGRAM FILTER [REPETITIONS]: "name median_ms" lines, one per
# benchmark matching FILTER, all measured in one run of PROGRAM.
bench_medians() {
    "$1" --benchmark_filter="$2" --benchmark_repetitions="${3:-5}" \
        --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
        jq -r '.benchmarks[] | select(.aggregate_name == "median") | "\(.run_name | sub("/real_time$"; "")) \(.real_time)"'
}

# ratio_line NAME OURS REF UNIT: prints "NAME: ours=... ref=... ratio=...".
ratio_line() {
    awk -v name="$1" -v ours="$2" -v ref="$3" -v unit="$4" \
        'BEGIN { printf "%s: ours=%.1f%s ref=%.1f%s ratio=%.2f\n", name, ours, unit, ref, unit, ours / ref }'
}

# goal_line NAME OURS REF UNIT GOAL: ratio_line with the goal (the ratio at
# most GOAL) and whether it was met.
goal_line() {
    awk -v name="$1" -v ours="$2" -v ref="$3" -v unit="$4" -v goal="$5" 'BEGIN {
        printf "%s: ours=%.1f%s ref=%.1f%s ratio=%.2f goal<=%s: %s\n", name, ours, unit, ref,
            unit, ours / ref, goal, ours / ref <= goal ? "met" : "not met"
    }'
}
