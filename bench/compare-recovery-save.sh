#!/usr/bin/env bash
# The recovery save against a raw write + fsync + rename + folder fsync of the
# same bytes in the same folder, for a typical event, a busy one (500 queued)
# and a large one (10000 queued): the medians of five runs of
# RecoverySave_bench, whose every run times both in turns. The ratio is the
# save (document and both durable writes) over the plain durable write; the
# goal is at most 3.
# A second line per event gives the share of the save spent beyond the file
# writes: building the document (checks, stamps, relative paths and JSON
# text), as the median of its own benchmark in the same invocation.
# A third line gives the copy of the event's records taken on the UI thread
# for the writer, for the busy and the large event.
# Expects bench/run to have built build-bench.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

jexo_install_packages jq
cd "$JEXO_ROOT"
"build-bench/bench/RecoverySave_bench" \
    --benchmark_filter='BM_Recovery(Save|Document|Snapshot)(Typical|Busy|Large)' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json 2>/dev/null |
    jq -r '[.benchmarks[] | select(.aggregate_name == "median")] as $m |
        ($m[] | select(.run_name | startswith("BM_RecoverySave")) |
            "recovery save \(.run_name | sub("BM_RecoverySave"; "") | sub("/.*"; "") | ascii_downcase): ours=\(.ours_ms * 1000 | round / 1000)ms ref=\(.ref_ms * 1000 | round / 1000)ms ratio=\(.ratio * 100 | round / 100) goal<=3: \(if .ratio <= 3 then "met" else "not met" end)"),
        ($m[] | select(.run_name | startswith("BM_RecoverySave")) as $save |
            ($save.run_name | sub("BM_RecoverySave"; "") | sub("/.*"; "")) as $event |
            ($m[] | select(.run_name == "BM_RecoveryDocument" + $event)) as $doc |
            "recovery save \($event | ascii_downcase) beyond the writes: document=\($doc.real_time * 1000 | round / 1000)ms save=\($save.ours_ms * 1000 | round / 1000)ms share=\($doc.real_time / $save.ours_ms * 100 | round)%"),
        ($m[] | select(.run_name | startswith("BM_RecoverySnapshot")) |
            "recovery save \(.run_name | sub("BM_RecoverySnapshot"; "") | sub("/.*"; "") | ascii_downcase) snapshot on the UI thread: \(.real_time * 1000 | round / 1000)ms")'
