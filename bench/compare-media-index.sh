#!/usr/bin/env bash
# Loading the library of a large synthetic media folder: 500000 songs, as many
# as a scan allows, from 470000 mp3+cdg pairs and 30000 videos, so that the
# whole tree stays within the scan's 1000000-entry limit (500000 pairs alone
# would be 1000000 files). Each figure is the median of several runs of
# MediaIndex_bench, every run timing ours and the reference in turns:
#   - the careful scan (rebuild mode, every file's status read, songs built
#     on the workers), at 1, 2 and 8 song-building workers, against
#     `find -printf '%s %T@ %p\n'` (goal: within 2x);
#   - the verifying load (verify mode: the cache read checking every file,
#     then every folder walked again) against the same `find` (no goal: shown
#     beside the careful scan it spares);
#   - the cache load (trust mode) against a raw read of the same cache file
#     split into lines (goal: within 3x);
#   - peak resident memory of a process that loads the cache once, against one
#     that only reads it raw once (goal: within 2x).
# Only the scan builds songs on workers; both loads read the cache on the
# calling thread, so each has one line.
set -euo pipefail
source "$(dirname "$0")/media-common.sh"
media_bench_build

program=build-bench/bench/MediaIndex_bench
export JEXO_BENCH_MEDIA_TREE
JEXO_BENCH_MEDIA_TREE="$(media_tree 470000 30000)"
export JEXO_BENCH_MEDIA_CACHE="$JEXO_BENCH_MEDIA_TREE.media-index-cache.tsv"

# compare NAME BENCHMARK REPETITIONS [GOAL]: one line per worker count (one
# line for a benchmark without one), from the medians of the in-turn runs. A
# load that scanned instead of reading the cache fails the script.
compare() {
    "$program" --benchmark_filter="^BM_$2/" --benchmark_repetitions="$3" \
        --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
        jq -r '.benchmarks[] | select(.aggregate_name == "median") |
            (.run_name | split("/")[1] // "" | if test("^[0-9]+$") then . else "none" end) as $w |
            "\($w) \(.ours_ms) \(.ref_ms) \(.ratio) \(.scanned // 0)"' |
        while read -r workers ours ref ratio scanned; do
            if [ "$scanned" != 0 ]; then
                echo "$1: the cache was not used" >&2
                exit 1
            fi
            local name="$1"
            [ "$workers" = none ] || name+="-$workers-workers"
            awk -v name="$name" -v ours="$ours" -v ref="$ref" -v ratio="$ratio" \
                -v goal="${4:-}" 'BEGIN {
                printf "%s: ours=%.1fms ref=%.1fms ratio=%.2f", name, ours, ref, ratio
                if (goal != "") printf " goal<=%s: %s", goal, ratio <= goal ? "met" : "not met"
                printf "\n"
            }'
        done
}
compare careful-scan-vs-find-size-time-path CarefulScanVsFind 3 2
compare verify-load-vs-find-size-time-path VerifyLoadVsFind 5
compare cache-load-vs-raw-read-split CacheLoadVsRawRead 5 3

# One fresh process each, so that the peak belongs to the load alone.
peak_of() {
    "$program" --benchmark_filter="$1" --benchmark_format=json 2>/dev/null |
        jq -r '.benchmarks[0].peak_mib'
}
goal_line cache-load-peak-memory-vs-raw-read-split "$(peak_of '^BM_CacheLoad/')" \
    "$(peak_of '^BM_RawReadCache/')" MiB 2
