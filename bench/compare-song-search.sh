#!/usr/bin/env bash
# searchSongs through the library's search text against reference tools on the
# same 500000 synthetic file names. Ours hands over the positions of the
# matching songs in the library, from which a caller reads the songs it shows,
# and frees them within the time; the references count their matches:
#   - ripgrep over a file of the names, the whole process with its output to a
#     file: `rg -F -i -c WORD names.txt > out`, and for two words
#     `rg -i -c -e 'W1.*W2' -e 'W2.*W1' names.txt > out` (goal: ours at most
#     half of it, ratio <= 0.5);
#   - sqlite3, one statement timed inside its shell (.timer on, after a warm-up
#     run; a count that takes under 50 ms is repeated in the statement until
#     it does, and timed per count): a plain table scanned with
#     `name LIKE '%WORD%'` for each word (ASCII case-insensitive substrings,
#     as ours), and an FTS5 trigram index queried with
#     `trigrams MATCH '"W1" AND "W2"'`, a word under 3 characters (which no
#     trigram holds) filtered with LIKE instead.
# Neither side limits the results, and the script stops when a reference
# counts other matches than ours. Every figure comes from alternated pairs in
# this one run: ours (one run of the benchmark, its mean over many searches),
# then each reference once. Printed per query and tool: the medians of both
# sides, the median of the pairs' ratios (ours / ref) with their range, and the
# goal where there is one. Times in milliseconds.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

jexo_install_packages sqlite3 ripgrep jq
cd "$JEXO_ROOT"
bench_bin=build-bench/bench/SongSearch_bench
jexo_build_bench >&2

pairs="${SONG_SEARCH_PAIRS:-7}"
rg_goal=0.5

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
names="$work/names.txt"
db="$work/songs.db"
"$bench_bin" --write-names="$names"
sqlite3 "$db" <<SQL
CREATE TABLE songs(name TEXT);
.mode tabs
.import $names songs
CREATE VIRTUAL TABLE trigrams USING fts5(name, tokenize='trigram');
INSERT INTO trigrams SELECT name FROM songs;
SQL

queries=(common_word rare_substring no_match two_words)
declare -A words=([common_word]="love" [rare_substring]="ylop" [no_match]="qqzx"
    [two_words]="love night")
tools=(rg like fts5-trigram)

# One run of the benchmark: "query ms results" for every query.
ours_run() {
    "$bench_bin" --benchmark_filter='^searchFor/' --benchmark_format=json 2>/dev/null |
        jq -r '.benchmarks[] | "\(.name | sub("^searchFor/"; "")) \(.real_time) \(.results)"'
}

# ripgrep counting the names that hold every word (one or two).
rg_count() {
    if [ $# -eq 1 ]; then
        rg -F -i -c "$1" "$names"
    else
        rg -i -c -e "$1.*$2" -e "$2.*$1" "$names"
    fi
}

# "ms count" of one ripgrep process; the clock is bash's own, so no helper
# process is timed with it. ripgrep exits 1 when nothing matches.
rg_run() {
    local start end
    start=$EPOCHREALTIME
    rg_count "$@" >"$work/out" || true
    end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" -v c="$(cat "$work/out")" \
        'BEGIN { printf "%.3f %d\n", (e - s) * 1000, c + 0 }'
}

# The clauses joined by AND.
all_of() {
    printf '%s AND ' "$@" | sed 's/ AND $//'
}

like_where() {
    local word clauses=()
    for word in "$@"; do clauses+=("name LIKE '%$word%'"); done
    all_of "${clauses[@]}"
}

# The trigram index answers the words of 3 characters or more; shorter ones
# hold no trigram and are filtered with LIKE.
fts_where() {
    local word phrases=() likes=()
    for word in "$@"; do
        if [ "${#word}" -ge 3 ]; then phrases+=("\"$word\""); else likes+=("name LIKE '%$word%'"); fi
    done
    local clauses=()
    if [ "${#phrases[@]}" -gt 0 ]; then clauses+=("trigrams MATCH '$(all_of "${phrases[@]}")'"); fi
    clauses+=("${likes[@]}")
    all_of "${clauses[@]}"
}

# "ms count" of one statement counting the rows of TABLE where WHERE holds,
# timed inside sqlite3's shell after a warm-up run of the same statement. An
# indexed lookup can take less than the shell timer's millisecond, so the
# statement repeats the count REPS times and the time is divided by them.
sqlite_run() {
    local table="$1" where="$2" reps="$3"
    local statement="WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < $reps)
        SELECT sum((SELECT count(*) FROM $table WHERE $where AND r.i > 0)) FROM r;"
    printf '.timer on\n%s\n%s\n' "$statement" "$statement" | sqlite3 "$db" |
        awk -v reps="$reps" '
            /^Run Time:/ { ms = $4 * 1000 / reps; next }
            { count = $1 / reps }
            END { printf "%.3f %d\n", ms, count }'
}

# "ms count" of one run of TOOL for QUERY, a statement repeated REPS times
# (sqlite3's tools only).
ref_run() {
    local tool="$1" query="$2" reps="${3:-1}"
    # shellcheck disable=SC2086 # the words split on purpose
    set -- ${words[$query]}
    case "$tool" in
        rg) rg_run "$@" ;;
        like) sqlite_run songs "$(like_where "$@")" "$reps" ;;
        fts5-trigram) sqlite_run trigrams "$(fts_where "$@")" "$reps" ;;
    esac
}

# The repetitions that make TOOL's statement for QUERY last 50 ms or more,
# found by tenfold steps; 1 for ripgrep, timed as a whole process.
calibrated_reps() {
    local tool="$1" query="$2" reps=1 ms
    if [ "$tool" != rg ]; then
        while read -r ms _ < <(ref_run "$tool" "$query" "$reps") &&
            awk -v ms="$ms" -v r="$reps" 'BEGIN { exit !(ms * r < 50 && r < 1000000) }'; do
            reps=$((reps * 10))
        done
    fi
    echo "$reps"
}

# The values' median and range: "median low high".
summary() {
    printf '%s\n' "$@" | sort -g | awk '
        { v[NR] = $1 }
        END { printf "%s %s %s\n", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

declare -A reps ours_ms ours_found ref_ms ratios
for query in "${queries[@]}"; do
    for tool in "${tools[@]}"; do
        ref_run "$tool" "$query" >/dev/null
        reps[$tool/$query]="$(calibrated_reps "$tool" "$query")"
    done
done
for _ in $(seq "$pairs"); do
    while read -r query ms found; do
        ours_ms[$query]+=" $ms"
        ours_found[$query]="$found"
    done < <(ours_run)
    for query in "${queries[@]}"; do
        ours="${ours_ms[$query]##* }"
        for tool in "${tools[@]}"; do
            read -r ms count < <(ref_run "$tool" "$query" "${reps[$tool/$query]}")
            if [ "$count" != "${ours_found[$query]%.*}" ]; then
                echo "$tool counts $count names for $query, ours ${ours_found[$query]}" >&2
                exit 1
            fi
            ref_ms[$tool/$query]+=" $ms"
            ratios[$tool/$query]+=" $(awk -v o="$ours" -v r="$ms" 'BEGIN { printf "%.4f", o / r }')"
        done
    done
done

for query in "${queries[@]}"; do
    # shellcheck disable=SC2086 # the lists split on purpose
    read -r ours _ < <(summary ${ours_ms[$query]})
    for tool in "${tools[@]}"; do
        # shellcheck disable=SC2086
        read -r ref _ < <(summary ${ref_ms[$tool/$query]})
        # shellcheck disable=SC2086
        read -r ratio low high < <(summary ${ratios[$tool/$query]})
        goal=""
        [ "$tool" = rg ] && goal="$rg_goal"
        awk -v n="search-$query-vs-$tool" -v o="$ours" -v r="$ref" -v q="$ratio" -v l="$low" \
            -v h="$high" -v p="$pairs" -v g="$goal" 'BEGIN {
            printf "%s: ours=%.3fms ref=%.3fms ratio=%.3f (median of %d pairs, range %.3f-%.3f)",
                n, o, r, q, p, l, h
            if (g != "") printf " goal<=%s: %s", g, (q <= g + 0 ? "met" : "not met")
            printf "\n"
        }'
    done
done
