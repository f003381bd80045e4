#!/usr/bin/env bash
# searchSongs through the library's search text against reference tools on the
# same 500000 synthetic file names:
#   - ripgrep over a file of the names, the whole process with its output to a
#     file: `rg -F -i -c WORD names.txt > out`, and for two words
#     `rg -i -c -e 'W1.*W2' -e 'W2.*W1' names.txt > out` (goal: ours at most
#     half of it);
#   - sqlite3: a plain table scanned with LIKE '%word%' (ASCII case-insensitive
#     substrings, as ours) and an FTS5 trigram index queried with the same LIKE
#     patterns.
# The references only count their matches while ours copies every matching
# song ("search"; freeing the copies afterwards is the caller's and is not
# timed); "find" is ours without the copies (the positions only).
# Neither side limits the results. Times are medians in milliseconds;
# ratio = ours / ref.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

jexo_install_packages sqlite3 ripgrep
cd "$JEXO_ROOT"
bench_bin=build-bench/bench/SongSearch_bench
jexo_build_bench >&2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bench_bin" --write-names="$work/names.txt"
sqlite3 "$work/songs.db" <<SQL
CREATE TABLE songs(name TEXT);
.mode tabs
.import $work/names.txt songs
CREATE VIRTUAL TABLE trigrams USING fts5(name, tokenize='trigram');
INSERT INTO trigrams SELECT name FROM songs;
SQL

runs=7
"$bench_bin" --benchmark_filter='(searchFor|findFor)/' --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null \
    >"$work/ours.csv"

ours_ms() {
    grep "^\"$1/$2_median\"" "$work/ours.csv" | cut -d, -f3
}

# Median wall time of `runs` runs of a command (after one warm-up), in
# milliseconds, its output going to a file.
process_ms() {
    local times=() start end
    "$@" >"$work/out" || true
    for _ in $(seq "$runs"); do
        start=$EPOCHREALTIME
        "$@" >"$work/out" || true
        end=$EPOCHREALTIME
        times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { print (e - s) * 1000 }')")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

compare_rg() {
    local name="$1" ref kind
    shift
    ref="$(process_ms "$@")"
    for kind in searchFor findFor; do
        local ours label=search
        [ "$kind" = findFor ] && label=find
        ours="$(ours_ms "$kind" "$name")"
        awk -v n="$label-$name-vs-rg" -v o="$ours" -v r="$ref" 'BEGIN {
            printf "%s: ours=%.3fms ref=%.3fms ratio=%.3f\n", n, o, r, o / r
        }'
    done
}

# Median time of one execution of a count over `table`, in milliseconds: each
# of `runs` measurements (after one warm-up) repeats the count `reps` times,
# since an indexed lookup takes less than the shell timer's millisecond.
sqlite_ms() {
    local table="$1" where="$2" reps="$3"
    local statement="WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < $reps)
        SELECT sum((SELECT count(*) FROM $table WHERE $where AND r.i > 0)) FROM r;"
    {
        echo ".timer on"
        for _ in $(seq 0 "$runs"); do echo "$statement"; done
    } | sqlite3 "$work/songs.db" | awk -v reps="$reps" '/^Run Time:/ { print $4 * 1000 / reps }' |
        tail -n +2 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

compare() {
    local name="$1" where="$2" ours
    ours="$(ours_ms searchFor "$name")"
    for table in songs trigrams; do
        local ref label=like reps=1
        if [ "$table" = trigrams ]; then
            label=fts5-trigram
            reps=50
        fi
        ref="$(sqlite_ms "$table" "$where" "$reps")"
        awk -v n="search-$name-vs-$label" -v o="$ours" -v r="$ref" 'BEGIN {
            printf "%s: ours=%.3fms ref=%.3fms ratio=%.3f\n", n, o, r, o / r
        }'
    done
}

names="$work/names.txt"
compare_rg common_word rg -F -i -c love "$names"
compare_rg rare_substring rg -F -i -c ylop "$names"
compare_rg no_match rg -F -i -c qqzx "$names"
compare_rg two_words rg -i -c -e 'love.*night' -e 'night.*love' "$names"

compare common_word "name LIKE '%love%'"
compare rare_substring "name LIKE '%ylop%'"
compare no_match "name LIKE '%qqzx%'"
compare two_words "name LIKE '%love%' AND name LIKE '%night%'"
