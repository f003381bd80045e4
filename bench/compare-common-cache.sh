#!/usr/bin/env bash
# Building the common filename word cache against building an FTS5 trigram
# index with sqlite3 over the same 500000 synthetic file names (an in-memory
# database; the names are loaded into a plain table first and only the index
# build is timed). Ours is the median build at 1, 2 and 8 workers with the
# default word limit and with the largest one. Times in milliseconds;
# ratio = ours / ref.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

jexo_install_packages sqlite3 jq
cd "$JEXO_ROOT"
bench_bin=build-bench/bench/CommonFilenameWordCache_bench
jexo_build_bench >&2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bench_bin" --write-names="$work/names.txt"

runs=5
{
    echo "CREATE TABLE songs(name TEXT);"
    echo ".mode tabs"
    echo ".import $work/names.txt songs"
    echo ".timer on"
    for _ in $(seq "$runs"); do
        echo "CREATE VIRTUAL TABLE trigrams USING fts5(name, tokenize='trigram');"
        echo "INSERT INTO trigrams SELECT name FROM songs;"
        echo "DROP TABLE trigrams;"
    done
} | sqlite3 :memory: | awk '/^Run Time:/ { print $4 * 1000 }' >"$work/sqlite.txt"
# Each round times three statements; the insert is the second.
ref="$(awk 'NR % 3 == 2' "$work/sqlite.txt" | sort -n |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"

"$bench_bin" --benchmark_filter='^build/' --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
    jq -r '.benchmarks[] | select(.aggregate_name == "median") |
        "\(.run_name | sub("/real_time$"; "") | gsub(":"; "") | gsub("/"; "-")) \(.real_time)"' |
    while read -r name ours; do
        awk -v n="common-cache-$name-vs-fts5-trigram-build" -v o="$ours" -v r="$ref" 'BEGIN {
            printf "%s: ours=%.1fms ref=%.1fms ratio=%.3f\n", n, o, r, o / r
        }'
    done
