#!/usr/bin/env bash
# The 33 ms playback tick with lyrics on the audience display, on the generated 4-minute lyrics
# file: the decoder's step, the frame's upload to the lyrics surface and its repaint at
# 1920 x 1080 (offscreen, into a full-HD image). Prints "name: ours=... ref=... ratio=..." lines:
#   lyrics_tick_p99_vs_decoder_step  the tick's 99th percentile against the decoder's step alone
#   lyrics_tick_p99_vs_goal          the same against the 2 ms goal (ratio at most 1)
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

cd "$JEXO_ROOT"
jexo_build_bench

build-bench/bench/AudienceLyrics_bench --figures
