#!/usr/bin/env bash
# The recovery load against the save of the same crowded event (10000
# singers, 59000 queued, 999 history entries), medians of five runs that each
# time both in turns (goal: the load within 3 saves); then the peak memory
# growth of one load of each of a set of generated 32 MiB files (dense empty
# arrays and objects, bare numbers, deep nesting, long strings, files at the
# reader's density bound, and a large event of valid shape), against the
# file's size (goal: within 3 times the file, its bytes and the records read
# from them).
# Expects bench/run to have built build-bench.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

jexo_install_packages jq python3
cd "$JEXO_ROOT"
bench="build-bench/bench/RecoverySave_bench"
"$bench" --benchmark_filter='BM_RecoveryLoadVsSave' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json 2>/dev/null |
    jq -r '.benchmarks[] | select(.aggregate_name == "median") |
        "recovery load crowded: ours=\(.ours_ms * 10 | round / 10)ms ref(save)=\(.ref_ms * 10 | round / 10)ms ratio=\(.ratio * 100 | round / 100) goal<=3: \(if .ratio <= 3 then "met" else "not met" end)"'

files="$(mktemp -d)"
trap 'rm -rf "$files"' EXIT
python3 - "$files" <<'PY'
import json, sys
folder = sys.argv[1]
cap = 0x2000000

def singers_of(unit):
    head = '{"version":4,"mediaFolder":"","singers":['
    tail = '],"queue":[],"history":[]}'
    n = (cap - len(head) - len(tail)) // (len(unit) + 1)
    return head + ','.join([unit] * n) + tail

def write(name, text):
    with open(f"{folder}/{name}.json", "w") as out:
        out.write(text)

write("empty-arrays", singers_of("[]"))
write("empty-objects", singers_of("{}"))
write("numbers", singers_of("0"))
write("bound-numbers", singers_of("100"))
write("bound-arrays", singers_of("[     ]"))
write("deep", "[" * (cap // 2) + "]" * (cap // 2))
head = '{"version":4,"mediaFolder":"","singers":[],"queue":[],"history":[],"x":"'
write("long-string", head + "a" * (cap - len(head) - 2) + '"}')

def queued(i):
    path = "Artist %d/Artist %d - Song Title %d (Live).mp3" % (i % 500, i % 500, i)
    return {"singerId": 1 + i % 10000, "songPath": "/media/karaoke/" + path,
            "title": "Song Title %d (Live)" % i, "artist": "Artist %d" % (i % 500),
            "format": "mp3", "mediaSize": "1234567", "mediaModified": "133000000000000000",
            "relativePath": path}

def finished(i):
    item = queued(i)
    del item["mediaSize"], item["mediaModified"]
    item.update({"singer": "Singer %d" % (1 + i % 10000), "playedAt": 1700000000 + i,
                 "cdgPath": ""})
    return item

event = {"version": 4, "mediaFolder": "/media/karaoke", "musicVolume": 0.5,
         "playbackPositionMs": 0, "playbackStatus": "stopped",
         "singers": [{"id": i, "name": "Singer %d" % i} for i in range(1, 10001)],
         "queue": [queued(i) for i in range(54000)],
         "history": [finished(i) for i in range(54000)]}
write("valid-large", json.dumps(event, separators=(",", ":"), ensure_ascii=False))
PY
for file in "$files"/*.json; do
    name="$(basename "$file" .json)"
    JEXO_RECOVERY_LOAD_FILE="$file" "$bench" --benchmark_filter='BM_RecoveryLoadFile' \
        --benchmark_format=json 2>/dev/null |
        jq -r --arg name "$name" '.benchmarks[0] |
            (.peak_growth_mib / .file_mib) as $ratio |
            "recovery load memory \($name): peak=\(.peak_growth_mib | round)MiB file=\(.file_mib | round)MiB ratio=\($ratio * 100 | round / 100) goal<=3: \(if $ratio <= 3 then "met" else "not met" end) time=\(.real_time | round)ms"'
done
