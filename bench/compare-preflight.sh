#!/usr/bin/env bash
# preflightSongs against a plain loop of lstat + open + close over the same
# files, on the songs of a synthetic tree of 100000 mp3+cdg pairs and 10000
# videos: ours at one worker (the same work on one thread) and at the
# configured count. Medians in milliseconds. Goal: within 1.5x of the loop.
set -euo pipefail
source "$(dirname "$0")/media-common.sh"
media_bench_build

tree="$(media_tree 100000)"
declare -A ms
while read -r name value; do
    ms[$name]="$value"
done < <(JEXO_BENCH_MEDIA_TREE="$tree" bench_medians build-bench/bench/MediaPreflight_bench \
    '^BM_(PreflightSongs|LstatOpenClose)')
ratio_line "preflight-1-worker-vs-lstat-open-close" "${ms[BM_PreflightSongs/1]}" \
    "${ms[BM_LstatOpenClose]}" ms
ratio_line "preflight-configured-workers-vs-lstat-open-close" "${ms[BM_PreflightSongs/0]}" \
    "${ms[BM_LstatOpenClose]}" ms
