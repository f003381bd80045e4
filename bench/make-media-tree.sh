#!/usr/bin/env bash
# Make a synthetic media tree of empty files for the scan and index benchmarks:
#   bench/make-media-tree.sh ROOT [PAIRS] [VIDEOS] [FOLDERS]
# PAIRS songs as "<stem>.mp3" + "<stem>.cdg" and VIDEOS ".mp4"/".mkv"/".webm"
# files, spread over FOLDERS folders in groups of 100 (plus one group folder per
# hundred), a few ".txt" files beside them. Names are drawn from a word list with
# a fixed seed, so the same arguments always give the same tree. ROOT is
# replaced.
set -euo pipefail

root="$1"
pairs="${2:-100000}"
videos="${3:-10000}"
folders="${4:-5000}"

rm -rf "$root"
mkdir -p "$root"
cd "$root"

awk -v folders="$folders" 'BEGIN {
    for (f = 0; f < folders; f++) printf "g%03d/f%05d\n", int(f / 100), f
}' | xargs -d '\n' mkdir -p

awk -v pairs="$pairs" -v videos="$videos" -v folders="$folders" 'BEGIN {
    srand(20240601)
    n = split("Love Night Heart Fire Dream Rain Road Home Blue Gold Time River Star " \
              "Summer Angel Dance Light Storm Sweet Wild Moon Song Girl Boy City " \
              "Radio Train Ocean Money Shadow", words, " ")
    split(".mp4 .mkv .webm", kinds, " ")
    for (i = 0; i < pairs + videos; i++) {
        f = i % folders
        dir = sprintf("g%03d/f%05d", int(f / 100), f)
        artist = words[int(rand() * n) + 1] " " words[int(rand() * n) + 1]
        title = words[int(rand() * n) + 1] " " words[int(rand() * n) + 1] " " words[int(rand() * n) + 1]
        stem = sprintf("%s/SC%06d - %s - %s", dir, i, artist, title)
        if (i < pairs) {
            print stem ".mp3"
            print stem ".cdg"
        } else {
            print stem kinds[i % 3 + 1]
        }
        if (i % 500 == 0) print dir "/notes" i ".txt"
    }
}' | xargs -d '\n' touch
