#!/usr/bin/env bash
# The operator window's keyboard and the audience section of its panel (the real window
# offscreen over a settings file of a dressed night). Prints "name: ours=... ref=... ratio=..."
# lines:
#   colour_box_keystroke_vs_frame   the median UI-thread time of one keystroke in an audience
#                                   colour box against one 60 Hz frame (ratio at most 1)
#   shortcut_key_press_p99_vs_goal  the 99th percentile of a key press tested against every
#                                   shortcut against the 1 ms goal (ratio at most 1)
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

cd "$JEXO_ROOT"
jexo_build_bench

build-bench/bench/OperatorKeys_bench --figures
