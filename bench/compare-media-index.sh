#!/usr/bin/env bash
# Loading the library of a large synthetic media folder: 500000 songs, as many
# as a scan allows, from 470000 mp3+cdg pairs and 30000 videos, so that the
# whole tree stays within the scan's 1000000-entry limit (500000 pairs alone
# would be 1000000 files). Each figure is the median of several runs of
# MediaIndex_bench, every run timing ours and the reference in turns, at 1, 2
# and 8 song-building workers:
#   - the careful scan (rebuild mode, every file's status read, songs built
#     on the workers) against `find -printf '%s %T@ %p\n'` (goal: within 2x);
#   - the cache load (trust mode) against a raw read of the same cache file
#     split into lines (goal: within 3x);
#   - peak resident memory of a process that loads the cache once, against one
#     that only reads it raw once (goal: within 2x).
set -euo pipefail
source "$(dirname "$0")/media-common.sh"
media_bench_build

program=build-bench/bench/MediaIndex_bench
export JEXO_BENCH_MEDIA_TREE
JEXO_BENCH_MEDIA_TREE="$(media_tree 470000 30000)"
export JEXO_BENCH_MEDIA_CACHE="$JEXO_BENCH_MEDIA_TREE.media-index-cache.tsv"

# compare NAME BENCHMARK REPETITIONS GOAL: one line per worker count, from the
# medians of the in-turn runs.
compare() {
    "$program" --benchmark_filter="^BM_$2/" --benchmark_repetitions="$3" \
        --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
        jq -r '.benchmarks[] | select(.aggregate_name == "median") |
            "\(.run_name | split("/")[1]) \(.ours_ms) \(.ref_ms) \(.ratio)"' |
        while read -r workers ours ref ratio; do
            awk -v name="$1-$workers-workers" -v ours="$ours" -v ref="$ref" -v ratio="$ratio" \
                -v goal="$4" 'BEGIN {
                printf "%s: ours=%.1fms ref=%.1fms ratio=%.2f goal<=%s: %s\n", name, ours, ref,
                    ratio, goal, ratio <= goal ? "met" : "not met"
            }'
        done
}
compare careful-scan-vs-find-size-time-path CarefulScanVsFind 3 2
compare cache-load-vs-raw-read-split CacheLoadVsRawRead 5 3

# One fresh process each, so that the peak belongs to the load alone.
peak_of() {
    "$program" --benchmark_filter="$1" --benchmark_format=json 2>/dev/null |
        jq -r '.benchmarks[0].peak_mib'
}
goal_line cache-load-peak-memory-vs-raw-read-split "$(peak_of '^BM_CacheLoad/')" \
    "$(peak_of '^BM_RawReadCache/')" MiB 2
