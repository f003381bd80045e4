#!/usr/bin/env bash
# CD+Graphics decoding beside ffmpeg, on the same generated 4-minute lyrics file (72000 packets).
# Prints "name: ours=... ref=... ratio=..." lines, ratio being ours / ref (below 1 is faster):
#   cdg_full_decode_vs_ffmpeg           a process that loads the file and renders it at every
#                                       33 ms tick, against `ffmpeg -f cdg -i file -f null -`
#                                       (goal: ratio at most 0.1); medians of interleaved runs
#                                       and the median of the pairs' ratios with their range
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

# The values' median and range: "median low high".
summary() {
    printf '%s\n' "$@" | sort -g | awk '
        { v[NR] = $1 }
        END { printf "%s %s %s\n", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

# Seven pairs, each our process and then ffmpeg, in milliseconds; each pair's
# ratios are taken at once.
ms() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1000 }'; }
ratio() { awk -v o="$1" -v r="$2" 'BEGIN { printf "%.5f", o / r }'; }
pairs=7
ours=()
inside=()
ref=()
ratios=()
inside_ratios=()
for _ in $(seq "$pairs"); do
    read -r wall decode < <(timed "$bench" --decode-ticks="$file")
    ours+=("$(ms "$wall")")
    inside+=("$decode")
    read -r wall _ < <(timed ffmpeg -nostdin -v error -f cdg -i "$file" -f null -)
    ref+=("$(ms "$wall")")
    ratios+=("$(ratio "${ours[-1]}" "${ref[-1]}")")
    inside_ratios+=("$(ratio "$decode" "${ref[-1]}")")
done

# line NAME "OURS..." "REF..." "RATIO..." [GOAL]: the medians of both sides,
# the median of the pairs' ratios (ours / ref) with their range, and the goal.
line() {
    local o r q l h
    # shellcheck disable=SC2086 # the lists split on purpose
    read -r o _ < <(summary $2)
    # shellcheck disable=SC2086
    read -r r _ < <(summary $3)
    # shellcheck disable=SC2086
    read -r q l h < <(summary $4)
    awk -v n="$1" -v o="$o" -v r="$r" -v q="$q" -v l="$l" -v h="$h" -v p="$pairs" \
        -v g="${5:-}" 'BEGIN {
        printf "%s: ours=%.1fms ref=%.1fms ratio=%.3f (median of %d pairs, range %.3f-%.3f)",
            n, o, r, q, p, l, h
        if (g != "") printf " goal<=%s: %s", g, (q <= g + 0 ? "met" : "not met")
        printf "\n"
    }'
}
line cdg_full_decode_vs_ffmpeg "${ours[*]}" "${ref[*]}" "${ratios[*]}" 0.1
line cdg_full_decode_in_process_vs_ffmpeg "${inside[*]}" "${ref[*]}" "${inside_ratios[*]}"
"$bench" --figures="$file"
