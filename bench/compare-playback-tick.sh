#!/usr/bin/env bash
# The operator window's 33 ms playback tick during a 30 s CD+Graphics performance (real windows
# offscreen, real decoder on the generated lyrics file, a player whose position is scripted).
# Prints "name: ours=... ref=... ratio=..." lines:
#   playback_tick_p99_vs_decoder_step   the tick's 99th percentile against the decoder's step alone
#   playback_tick_p99_vs_goal           the same against the 2 ms goal (ratio at most 1)
#   playback_tick_latest_vs_goal        a 30 s run on the window's timer: the latest tick outside
#                                       recovery saves, in ms past its 33 ms, against 50 ms
#   playback_tick_busiest_gap_vs_limit  the same run: the UI thread's own processor time from one
#                                       tick to the next against 83 ms (a tick 50 ms late)
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

cd "$JEXO_ROOT"
jexo_build_bench

build-bench/bench/PlaybackTick_bench --figures
