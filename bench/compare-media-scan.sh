#!/usr/bin/env bash
# The plain scan (scanMediaFolder: one thread, lyrics partners found on disk)
# against `find -printf '%T@ %p\n'` on the same synthetic trees (10000 and
# 100000 mp3+cdg pairs with a tenth as many videos), medians of five runs of
# each, the two benchmarks run one after the other in one process (goal:
# within 3x of find); and how both grow from the small tree to the large one
# (goal: ours at most 12x, linear within a fifth). The careful scan with its
# workers has its own lines in compare-media-index.sh.
set -euo pipefail
source "$(dirname "$0")/media-common.sh"
media_bench_build

declare -A ours ref
for pairs in 10000 100000; do
    tree="$(media_tree "$pairs")"
    while read -r name ms; do
        case "$name" in
            BM_ScanMediaFolder) ours[$pairs]="$ms" ;;
            BM_FindPrintf) ref[$pairs]="$ms" ;;
        esac
    done < <(JEXO_BENCH_MEDIA_TREE="$tree" bench_medians build-bench/bench/MediaScan_bench \
        '^BM_(ScanMediaFolder|FindPrintf)/')
    goal_line "plain-scan-1-thread-$pairs-pairs-vs-find-time-path" "${ours[$pairs]}" \
        "${ref[$pairs]}" ms 3
done
growth_ours="$(awk -v a="${ours[100000]}" -v b="${ours[10000]}" 'BEGIN { print a / b }')"
growth_ref="$(awk -v a="${ref[100000]}" -v b="${ref[10000]}" 'BEGIN { print a / b }')"
# find's small run is mostly its start-up, so the goal is ours growing
# linearly, not as find does.
awk -v ours="$growth_ours" -v ref="$growth_ref" 'BEGIN {
    printf "plain-scan-growth-10000-to-100000-pairs-vs-find: ours=%.1fx ref=%.1fx ratio=%.2f goal: ours<=12x (linear): %s\n",
        ours, ref, ours / ref, ours <= 12 ? "met" : "not met"
}'
