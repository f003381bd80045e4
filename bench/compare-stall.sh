#!/usr/bin/env bash
# The UI thread's worst stall during each action of a scripted night in the
# operator window, against the same timer's worst gap in the idle loop of the
# same round, measured once the setup has settled (goal: an excess of at most
# 16.7 ms at the typical size, 50 ms at the limits; each line gives the round
# with the largest excess, the worst gap of any round and the goal; the font
# size is changed in the open Settings panel, to a size not used before in
# each round, and the panel's closing and the Library's next opening after it
# have lines of their own); and the
# 99th percentile of two round trips while a tool sends a state-changing
# operation every 200 ms, against their idle p99 (goal: at most 2x): /health,
# answered on the connection's thread, and /api/operations, answered by the
# UI thread. These run with the queue the event has at that point, which each
# name gives: the typical event's after its night (499 when the night starts,
# the first of its 500 songs being on stage; 555 after the three rounds) and
# the health run's 9999.
# jexo_stall_probe drives the real window under Xvfb (the audience window
# draws with OpenGL) over media trees of make-media-tree.sh: 100000 songs for
# the typical size (50 singers, 500 queued, 300 history) and the health run
# (500 singers, 10000 queued), 500000 for the limits (9900 singers, 99800
# queued, 100000 history). The machine's load before each size goes to
# standard error.
# Set STALL_SIZES to run fewer sizes ("typical health limits" by default), and
# STALL_ACTIONS to run only the named actions (say "media-folder-rebuild").
# Expects bench/run to have built build-bench.
set -euo pipefail
source "$(dirname "$0")/media-common.sh"

jexo_install_packages xvfb xauth
for size in ${STALL_SIZES:-typical health limits}; do
    if [ "$size" = limits ]; then
        tree="$(media_tree 450000 50000)"
    else
        tree="$(media_tree 90000 10000)"
    fi
    echo "stall-$size: load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
    # The window's status after each action and the duration reader's
    # complaints about the empty media files go to standard error.
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" \
        build-bench/bench/jexo_stall_probe "$size" "$tree" 2>/dev/null
done
