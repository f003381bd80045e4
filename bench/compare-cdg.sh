#!/usr/bin/env bash
# CD+Graphics decoding beside ffmpeg, on the same generated 4-minute lyrics file (72000 packets).
# Prints "name: ours=... ref=... ratio=..." lines, ratio being ours / ref (below 1 is faster):
#   cdg_full_decode_vs_ffmpeg           a process that loads the file and renders it at every
#                                       33 ms tick, against `ffmpeg -f cdg -i file -f null -`
#                                       (goal: ratio at most 0.1); medians of interleaved runs
#   cdg_full_decode_in_process_vs_ffmpeg  the same load and decode timed inside our process,
#                                       without process start-up, against the same ffmpeg runs
#   cdg_tick_p99_vs_goal                the 99th percentile of one tick, against 0.1 ms
#   cdg_worst_step_back_vs_full_replay  the costliest step back to a tick of the file, against
#                                       replaying the same step from packet 0
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

jexo_install_packages ffmpeg
cd "$JEXO_ROOT"
jexo_build_bench

bench=build-bench/bench/CdgDecoder_bench
file=bench/data/realistic-4min.cdg
mkdir -p bench/data
"$bench" --write-cdg="$file"

# Runs a command and prints its wall-clock microseconds, then its first line of output. The clock
# is bash's own, so no helper process is timed with the command.
output="$(mktemp)"
trap 'rm -f "$output"' EXIT
timed() {
    local start end
    start=${EPOCHREALTIME/./}
    "$@" >"$output"
    end=${EPOCHREALTIME/./}
    echo "$((end - start))" "$(head -n 1 "$output")"
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }

ours=()
inside=()
ref=()
for _ in 1 2 3 4 5 6 7; do
    read -r wall decode < <(timed "$bench" --decode-ticks="$file")
    ours+=("$wall")
    inside+=("$decode")
    read -r wall _ < <(timed ffmpeg -nostdin -v error -f cdg -i "$file" -f null -)
    ref+=("$wall")
done
awk -v o="$(median "${ours[@]}")" -v i="$(median "${inside[@]}")" -v r="$(median "${ref[@]}")" '
BEGIN {
    r /= 1000
    printf "cdg_full_decode_vs_ffmpeg: ours=%.1fms ref=%.1fms ratio=%.3f\n", o / 1000, r, o / 1000 / r
    printf "cdg_full_decode_in_process_vs_ffmpeg: ours=%.1fms ref=%.1fms ratio=%.3f\n", i, r, i / r
}'
"$bench" --figures="$file"
