#!/usr/bin/env bash
# A media folder change in the operator window to a folder of 100000 songs
# (90000 mp3+cdg pairs and 10000 videos from make-media-tree.sh) whose media
# index cache is warm, from the folder chosen to the library installed,
# against the core's cache load alone on the same folder (goal: within 1.5x);
# and the longest the UI thread was held meanwhile, against one frame at
# 60 Hz (goal: within it). Medians of 7 rounds of jexo_folder_change_probe,
# which times both alternately in one process; the worst round's UI gap too;
# then the UI thread's steps of the installation, each timed alone. The
# window is shown under Xvfb: the offscreen platform has no OpenGL for the
# window's video element.
# Expects bench/run to have built build-bench.
set -euo pipefail
source "$(dirname "$0")/media-common.sh"

jexo_install_packages xvfb xauth
tree="$(media_tree 90000 10000)"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" \
    build-bench/bench/jexo_folder_change_probe "$tree"
