#!/usr/bin/env bash
# scanMediaFolder against `find -printf '%T@ %p\n'` on the same synthetic trees
# (10000 and 100000 mp3+cdg pairs with a tenth as many videos), medians of one
# run each; and how both grow from the small tree to the large one (about 10x
# means linear). Goal: within 3x of find.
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
    ratio_line "scan-$pairs-pairs" "${ours[$pairs]}" "${ref[$pairs]}" ms
done
growth_ours="$(awk -v a="${ours[100000]}" -v b="${ours[10000]}" 'BEGIN { print a / b }')"
growth_ref="$(awk -v a="${ref[100000]}" -v b="${ref[10000]}" 'BEGIN { print a / b }')"
ratio_line "scan-growth-10000-to-100000" "$growth_ours" "$growth_ref" x
