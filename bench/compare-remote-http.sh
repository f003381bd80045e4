#!/usr/bin/env bash
# The remote queue server beside nginx, on loopback only, serving the same page
# bytes with keep-alive off. Prints "name: ours=... ref=... ratio=..." lines,
# medians of interleaved runs (ratio = ours / ref):
#   remote_http_page_rps          GET / requests per second (goal: ratio at least 0.5)
#   remote_http_page_p99          GET / 99th percentile latency (goal: ours under 50 ms)
#   remote_http_health_rps        GET /health through the UI executor, against nginx's GET /
#   remote_http_health_p99        its 99th percentile latency (goal: under 50 ms)
# Each load is `wrk -t 4 -c 64 -d 10s -H 'Connection: close' --latency URL`. nginx runs with
# its stock worker_processes auto, access log off and keepalive_timeout 0.
# Then a soak against a server with a 2 s connection deadline:
#   remote_http_soak_busy         what a prober gets while 64 slow clients hold every slot (503)
#   remote_http_soak_after        what it gets once their deadline has passed (200)
#   remote_http_soak_fds, _rss_kb, _threads  the server's descriptors, resident memory and
#                                 threads after a warm-up against after 100000 more connections
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
source "$(dirname "$0")/http-common.sh"

jexo_install_packages wrk nginx-light
cd "$JEXO_ROOT"
jexo_build_bench >&2

runs="${REMOTE_HTTP_RUNS:-3}"
seconds="${REMOTE_HTTP_SECONDS:-10}"
ours_port=18090
soak_port=18091
nginx_port=18092

work="$(mktemp -d /tmp/jexo-remote-http.XXXXXX)"
# nginx's workers run as nobody and must read the page.
chmod 755 "$work"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A page of the size and shape of the built-in one: markup, styles and script.
mkdir -p "$work/www"
{
    echo '<!doctype html><html lang="en"><head><meta charset="utf-8">'
    echo '<meta name="viewport" content="width=device-width, initial-scale=1"><title>Jexo</title><style>'
    for i in $(seq 1 60); do
        echo ".row$i{display:flex;gap:${i}px;padding:4px 8px;border-bottom:1px solid #ddd;font:16px system-ui}"
    done
    echo '</style></head><body><h1>Request a song</h1><form id="f"><input id="q" autocomplete="off">'
    echo '<input id="singer" placeholder="Your name"></form><ul id="results"></ul><script>'
    for i in $(seq 1 80); do
        echo "function step$i(r){const li=document.createElement('li');li.textContent=r.artist+' - '+r.title;return li;}"
    done
    echo '</script></body></html>'
} >"$work/www/index.html"

start_reference_nginx "$work" "$nginx_port" 600
pids+=("$nginx_pid")
build-bench/bench/RemoteHttpBenchServer "$work/www/index.html" "$ours_port" >"$work/ours.out" &
pids+=($!)

wait_for_port "$ours_port"
wait_for_port "$nginx_port"
# Both must serve exactly the page's bytes.
for port in "$ours_port" "$nginx_port"; do
    cmp -s <(http_body "$port" /) "$work/www/index.html" ||
        { echo "127.0.0.1:$port does not serve the page bytes" >&2; exit 1; }
done



page_rps=() page_p99=() health_rps=() health_p99=() ref_rps=() ref_p99=()
errors=0 refused=0 ref_errors=0 ref_refused=0
for run in $(seq 1 "$runs"); do
    read -r rps p99 err non2xx < <(wrk_run "http://127.0.0.1:$ours_port/")
    page_rps+=("$rps") page_p99+=("$p99") errors=$((errors + err)) refused=$((refused + non2xx))
    read -r rps p99 err non2xx < <(wrk_run "http://127.0.0.1:$nginx_port/")
    ref_rps+=("$rps") ref_p99+=("$p99") ref_errors=$((ref_errors + err))
    ref_refused=$((ref_refused + non2xx))
    read -r rps p99 err non2xx < <(wrk_run "http://127.0.0.1:$ours_port/health")
    health_rps+=("$rps") health_p99+=("$p99") errors=$((errors + err)) refused=$((refused + non2xx))
done
m_page_rps="$(median "${page_rps[@]}")" m_ref_rps="$(median "${ref_rps[@]}")"
m_page_p99="$(median "${page_p99[@]}")" m_ref_p99="$(median "${ref_p99[@]}")"
m_health_rps="$(median "${health_rps[@]}")" m_health_p99="$(median "${health_p99[@]}")"
echo "remote_http_page_rps: ours=$m_page_rps ref=$m_ref_rps ratio=$(ratio "$m_page_rps" "$m_ref_rps")"
echo "remote_http_page_p99: ours=${m_page_p99}ms ref=${m_ref_p99}ms ratio=$(ratio "$m_page_p99" "$m_ref_p99")"
echo "remote_http_health_rps: ours=$m_health_rps ref=$m_ref_rps ratio=$(ratio "$m_health_rps" "$m_ref_rps")"
echo "remote_http_health_p99: ours=${m_health_p99}ms ref=${m_ref_p99}ms ratio=$(ratio "$m_health_p99" "$m_ref_p99")"
echo "remote_http_socket_errors: ours=$errors ref=$ref_errors (over all loads)"
echo "remote_http_non_2xx: ours=$refused ref=$ref_refused (503 when a reconnect beats a freed slot)"

# The soak: a server with a 2 s deadline, 64 slow clients, a prober.
build-bench/bench/RemoteHttpBenchServer "$work/www/index.html" "$soak_port" 2000 >"$work/soak.out" &
soak_pid=$!
pids+=("$soak_pid")
wait_for_port "$soak_port"
sleep 2.5

probe() {
    local line
    line="$( (exec 3<>"/dev/tcp/127.0.0.1/$soak_port"
        printf 'GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' >&3
        timeout 5 head -n 1 <&3) 2>/dev/null || true)"
    line="${line%$'\r'}"
    echo "${line:-no reply}"
}

slow=()
for i in $(seq 1 64); do
    exec {fd}<>"/dev/tcp/127.0.0.1/$soak_port"
    printf 'GET /health HTTP/1.1\r\n' >&"$fd"
    slow+=("$fd")
done
sleep 0.3
busy="$(probe)"
sleep 2.2
after="$(probe)"
for fd in "${slow[@]}"; do exec {fd}>&-; done
echo "remote_http_soak_busy: ours=\"$busy\" ref=\"HTTP/1.1 503 Service Unavailable\""
echo "remote_http_soak_after: ours=\"$after\" ref=\"HTTP/1.1 200 OK\""

snapshot() {
    sleep 1
    local fds rss threads
    fds="$(ls "/proc/$soak_pid/fd" | wc -l)"
    rss="$(awk '/^VmRSS:/ { print $2 }' "/proc/$soak_pid/status")"
    threads="$(ls "/proc/$soak_pid/task" | wc -l)"
    echo "$fds $rss $threads"
}

soak_load() {
    timeout 60 wrk -t 4 -c 64 -d "$1" -H 'Connection: close' "http://127.0.0.1:$soak_port/health" |
        awk '/requests in/ { print $1 }'
}
soak_load 3s >/dev/null
read -r fds0 rss0 threads0 < <(snapshot)
total=0
while [ "$total" -lt 100000 ]; do
    done_now="$(soak_load 5s)"
    [ "${done_now:-0}" -gt 0 ] || { echo "soak load made no progress" >&2; exit 1; }
    total=$((total + done_now))
done
read -r fds1 rss1 threads1 < <(snapshot)
echo "remote_http_soak_fds: ours=$fds1 ref=$fds0 ratio=$(ratio "$fds1" "$fds0") (after $total connections)"
echo "remote_http_soak_rss_kb: ours=$rss1 ref=$rss0 ratio=$(ratio "$rss1" "$rss0")"
echo "remote_http_soak_threads: ours=$threads1 ref=$threads0 ratio=$(ratio "$threads1" "$threads0")"
