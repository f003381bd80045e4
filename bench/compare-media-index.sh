#!/usr/bin/env bash
# Loading the library of a large synthetic media folder: 500000 songs, as many
# as a scan allows, from 470000 mp3+cdg pairs and 30000 videos, so that the
# whole tree stays within the scan's 1000000-entry limit (500000 pairs alone
# would be 1000000 files). Medians of one run each, at 1, 2 and 8
# song-building workers:
#   - the careful scan (rebuild mode) against `find -printf '%T@ %p\n'`
#     (goal: within 2x);
#   - the cache load (trust mode) against a raw read of the same cache file
#     split into lines (goal: within 3x);
#   - peak resident memory of a process that loads the cache, against one that
#     only reads it raw.
set -euo pipefail
source "$(dirname "$0")/media-common.sh"
media_bench_build

program=build-bench/bench/MediaIndex_bench
export JEXO_BENCH_MEDIA_TREE
JEXO_BENCH_MEDIA_TREE="$(media_tree 470000 30000)"
export JEXO_BENCH_MEDIA_CACHE="$JEXO_BENCH_MEDIA_TREE.media-index-cache.tsv"

# compare NAME OURS REF REPETITIONS: one run of both benchmarks, one line per
# worker count.
compare() {
    local -A median
    local name ms workers
    while read -r name ms; do median[$name]="$ms"; done < <(
        bench_medians "$program" "^BM_($2|$3)/" "$4")
    for workers in 1 2 8; do
        ratio_line "$1-$workers-workers" "${median[BM_$2/$workers]}" "${median[BM_$3]}" ms
    done
}
compare index-careful-scan CarefulScan FindPrintf 3
compare index-cache-load CacheLoad RawReadCache 5

# One fresh process each, so that the peak belongs to the load alone.
peak_of() {
    "$program" --benchmark_filter="$1" --benchmark_repetitions=1 --benchmark_format=json \
        2>/dev/null | jq -r '.benchmarks[0].peak_mib'
}
ratio_line "index-cache-load-peak-memory" "$(peak_of '^BM_CacheLoad/1/')" \
    "$(peak_of '^BM_RawReadCache/')" MiB
