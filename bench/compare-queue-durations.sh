#!/usr/bin/env bash
# The queued songs' durations: 256 queued MP3 files read by the operator
# window's batch through libavformat, per file, against one ffmpeg process
# probing the same files as its inputs (the command is in
# QueueDurationsProbe.cpp). The files are four sine songs of 30 s to 4 min at
# 128 kbit/s with ID3 tags, as `ffmpeg -f lavfi` makes them, copied under
# names like "ZZK1234-05 - Artist 7 - Song 12.mp3". Medians of 9 rounds of
# jexo_queue_durations_probe, which times both alternately in one process,
# with the window shown under Xvfb (the offscreen platform has no OpenGL for
# the window's video element).
# Expects bench/run to have built build-bench.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

jexo_install_packages ffmpeg xvfb xauth
cd "$JEXO_ROOT"
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
mkdir "$data/queue"
seconds=(30 90 180 240)
for s in "${seconds[@]}"; do
    ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:duration=$s" \
        -ac 2 -ar 44100 -b:a 128k -id3v2_version 3 \
        -metadata title="Song $s" -metadata artist="Artist $s" "$data/$s.mp3"
done
for i in $(seq 0 255); do
    cp "$data/${seconds[$((i % 4))]}.mp3" \
        "$data/queue/$(printf 'ZZK%04d-%02d - Artist %d - Song %d.mp3' \
            $((1000 + i * 37)) $((i % 20)) $((i % 41)) "$i")"
done

QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" \
    build-bench/bench/jexo_queue_durations_probe "$data/queue"
