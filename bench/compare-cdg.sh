#!/usr/bin/env bash
# CD+Graphics decoding beside ffmpeg, on the same generated 4-minute lyrics file (72000 packets).
# Prints "name: ours=... ref=... ratio=..." lines, ratio being ours / ref (below 1 is faster):
#   cdg_full_decode_vs_ffmpeg           a process that loads the file and renders it at every
#                                       33 ms tick, against `ffmpeg -f cdg -i file -f null -`
#                                       (goal: ratio at most 0.1); medians of interleaved runs
#   cdg_tick_p99_vs_goal                the 99th percentile of one tick, against 0.1 ms
#   cdg_worst_step_back_vs_full_replay  the costliest step back to a tick of the file, against
#                                       replaying the same step from packet 0
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

jexo_install_packages ffmpeg
cd "$JEXO_ROOT"
jexo_build build-bench -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
    -DJEXO_BUILD_TESTS=OFF -DJEXO_BUILD_BENCH=ON -DJEXO_BUILD_PLATFORM=OFF

bench=build-bench/bench/CdgDecoder_bench
file=bench/data/realistic-4min.cdg
mkdir -p bench/data
"$bench" --write-cdg="$file"

# Wall-clock microseconds of one run of a command, its output discarded.
elapsed_us() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

ours=()
ref=()
for _ in 1 2 3 4 5 6 7; do
    ours+=("$(elapsed_us "$bench" --decode-ticks="$file")")
    ref+=("$(elapsed_us ffmpeg -nostdin -v error -f cdg -i "$file" -f null -)")
done
awk -v o="$(median "${ours[@]}")" -v r="$(median "${ref[@]}")" 'BEGIN {
    printf "cdg_full_decode_vs_ffmpeg: ours=%.1fms ref=%.1fms ratio=%.3f\n", o / 1000, r / 1000, o / r
}'
"$bench" --figures="$file"
