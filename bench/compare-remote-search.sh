#!/usr/bin/env bash
# The phone page's library search served by the operator window (offscreen,
# 100000 synthetic songs, word cache built, its own remote server and request
# handlers) beside nginx serving a static copy of the page, on loopback only.
# Prints "name: ours=... ref=... ratio=..." lines, medians of interleaved runs
# (ratio = ours / ref):
#   remote_search_rps        GET /api/search?q=love&limit=40 answers (2xx) per second, against
#                            nginx's GET / of the page (goal: ratio at least 0.25)
#   remote_search_p99        its 99th percentile latency, against nginx's (goal: ours under 50 ms)
#   remote_search_tick_p99   99th percentile lateness of a 33 ms timer on the window's UI thread
#                            while the search load runs, against the same timer with no load
#                            (goal: ours under 5 ms)
#   remote_search_ui_busy_percent, remote_search_ui_wait_ms_per_s
#                            the UI thread's share of a processor, and how long per second it
#                            waited, ready to run, for one, under the load against no load:
#                            a late tick with a UI thread that is mostly idle waited for a
#                            processor, not for the requests' UI work
# Each load is `wrk -t 4 -c 64 -d 10s -H 'Connection: close' --latency URL`. nginx runs as a
# process of this script from a generated configuration in a temporary folder, with its stock
# worker_processes auto, access log off and keepalive_timeout 0.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
source "$(dirname "$0")/http-common.sh"

jexo_install_packages wrk nginx
cd "$JEXO_ROOT"
host=build-bench/bench/jexo_remote_search_host
jexo_build_bench >&2

runs="${REMOTE_SEARCH_RUNS:-3}"
seconds="${REMOTE_SEARCH_SECONDS:-10}"
nginx_port=18093
search_path='/api/search?q=love&limit=40'

work="$(mktemp -d /tmp/jexo-remote-search.XXXXXX)"
# nginx's workers run as nobody and must read the page.
chmod 755 "$work"
nginx_pid=""
cleanup() {
    if [ -n "$nginx_pid" ]; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
    if [ -n "${HOST_PID:-}" ]; then
        [ -z "${HOST[1]:-}" ] || eval "exec ${HOST[1]}>&-"
        wait "$HOST_PID" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www"
cp platform/qt/remote/remote_page.html "$work/www/index.html"
start_reference_nginx "$work" "$nginx_port" 1200

# The window reads its commands from the coprocess pipe and ends when it closes.
coproc HOST { exec "$host" 2>"$work/host.err"; }
read -r word ours_port <&"${HOST[0]}" || { cat "$work/host.err" >&2; exit 1; }
[ "$word" = port ] || { echo "the window host said: $word $ours_port" >&2; exit 1; }

wait_for_port "$nginx_port"
# nginx must serve the page's bytes, and the window must really answer the search.
cmp -s <(http_body "$nginx_port" /) "$work/www/index.html" ||
    { echo "nginx does not serve the page bytes" >&2; exit 1; }
http_body "$ours_port" "$search_path" | grep -q '"count":40,' ||
    { echo "the search does not answer 40 songs" >&2; exit 1; }


wrk_into() { wrk_run "$2" >"$1"; }

# ui_thread_run COMMAND...: while COMMAND runs, prints the tick's p99 lateness in ms, then
# the UI thread's share of one processor in percent and the milliseconds per second it
# waited, ready to run, for a processor (the kernel's schedstat of the thread).
ui_thread_run() {
    local stat="/proc/$HOST_PID/task/$HOST_PID/schedstat" line ran0 waited0 ran1 waited1
    local started ended
    read -r ran0 waited0 _ <"$stat"
    started="$(date +%s%N)"
    echo start >&"${HOST[1]}"
    "$@"
    echo stop >&"${HOST[1]}"
    read -r line <&"${HOST[0]}"
    ended="$(date +%s%N)"
    read -r ran1 waited1 _ <"$stat"
    awk -v tick="$(sed -n 's/.* p99=\([0-9.]*\) .*/\1/p' <<<"$line")" \
        -v ran=$((ran1 - ran0)) -v waited=$((waited1 - waited0)) -v span=$((ended - started)) \
        'BEGIN { printf "%s %.1f %.1f\n", tick, 100 * ran / span, 1000 * waited / span }'
}


load_before="$(cut -d' ' -f1 /proc/loadavg)"
ours_rps=() ours_p99=() ref_rps=() ref_p99=() load_tick=() idle_tick=()
load_busy=() idle_busy=() load_wait=() idle_wait=()
errors=0 refused=0 ref_errors=0 ref_refused=0
for run in $(seq 1 "$runs"); do
    read -r tick busy waited < <(ui_thread_run sleep "$seconds")
    idle_tick+=("$tick") idle_busy+=("$busy") idle_wait+=("$waited")
    read -r tick busy waited < <(ui_thread_run wrk_into "$work/ours.run" \
        "http://127.0.0.1:$ours_port$search_path")
    load_tick+=("$tick") load_busy+=("$busy") load_wait+=("$waited")
    read -r rps p99 err non2xx <"$work/ours.run"
    ours_rps+=("$rps") ours_p99+=("$p99") errors=$((errors + err)) refused=$((refused + non2xx))
    read -r rps p99 err non2xx < <(wrk_run "http://127.0.0.1:$nginx_port/")
    ref_rps+=("$rps") ref_p99+=("$p99") ref_errors=$((ref_errors + err))
    ref_refused=$((ref_refused + non2xx))
done
m_ours_rps="$(median "${ours_rps[@]}")" m_ref_rps="$(median "${ref_rps[@]}")"
m_ours_p99="$(median "${ours_p99[@]}")" m_ref_p99="$(median "${ref_p99[@]}")"
m_load_tick="$(median "${load_tick[@]}")" m_idle_tick="$(median "${idle_tick[@]}")"
echo "remote_search_rps: ours=$m_ours_rps ref=$m_ref_rps ratio=$(ratio "$m_ours_rps" "$m_ref_rps")"
echo "remote_search_p99: ours=${m_ours_p99}ms ref=${m_ref_p99}ms ratio=$(ratio "$m_ours_p99" "$m_ref_p99")"
echo "remote_search_tick_p99: ours=${m_load_tick}ms ref=${m_idle_tick}ms ratio=$(ratio "$m_load_tick" "$m_idle_tick")"
m_load_busy="$(median "${load_busy[@]}")" m_idle_busy="$(median "${idle_busy[@]}")"
m_load_wait="$(median "${load_wait[@]}")" m_idle_wait="$(median "${idle_wait[@]}")"
echo "remote_search_ui_busy_percent: ours=$m_load_busy ref=$m_idle_busy ratio=$(ratio "$m_load_busy" "$m_idle_busy")"
echo "remote_search_ui_wait_ms_per_s: ours=$m_load_wait ref=$m_idle_wait ratio=$(ratio "$m_load_wait" "$m_idle_wait")"
echo "remote_search_socket_errors: ours=$errors ref=$ref_errors (over all loads)"
echo "remote_search_non_2xx: ours=$refused ref=$ref_refused (503 when a reconnect beats a freed slot)"
# The tick competes for the processors with everything else the machine runs.
echo "remote_search_load_average: start=$load_before end=$(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"
