# What the HTTP comparisons share: nginx as the reference server, waiting for a
# port, reading a reply's body, and one wrk load. Sourced, after `seconds` is set.

# start_reference_nginx WORK PORT LIMIT: serves WORK/www/index.html as / on
# 127.0.0.1:PORT from a configuration generated in WORK, with nginx's stock
# worker_processes auto, access log off and keepalive_timeout 0, for at most
# LIMIT seconds; sets nginx_pid. WORK must be readable by nginx's workers.
start_reference_nginx() {
    cat >"$1/nginx.conf" <<CONF
worker_processes auto;
pid $1/nginx.pid;
error_log $1/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_timeout 0;
    server {
        listen 127.0.0.1:$2;
        root $1/www;
        location = / { default_type text/html; try_files /index.html =404; }
    }
}
CONF
    timeout "$3" nginx -p "$1" -c "$1/nginx.conf" -e "$1/error.log" -g 'daemon off;' &
    nginx_pid=$!
}

wait_for_port() {
    local i
    for i in $(seq 1 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    echo "nothing listens on 127.0.0.1:$1" >&2
    exit 1
}

# http_body PORT PATH: the body of GET PATH on 127.0.0.1:PORT.
http_body() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1"
        printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$2" "$1" >&3
        timeout 5 cat <&3) | sed '1,/^\r$/d'
}

# wrk_run URL: prints "requests/s p99-ms socket-errors non-2xx" of one load, where only
# 2xx replies count as requests: a busy server's quick 503s are not pages served.
wrk_run() {
    timeout $((seconds + 30)) wrk -t 4 -c 64 -d "${seconds}s" -H 'Connection: close' --latency "$1" |
        awk '
            /requests in/ { total = $1 }
            /Requests\/sec:/ { rps = $2 }
            $1 == "99%" {
                v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v)
                p99 = unit == "us" ? v / 1000 : unit == "s" ? v * 1000 : v
            }
            /Socket errors:/ { errors = $4 + $6 + $8 + $10 }
            /Non-2xx or 3xx responses:/ { refused = $5 }
            END {
                answered = total > 0 ? rps * (total - refused) / total : 0
                printf "%.0f %.2f %d %d\n", answered, p99, errors + 0, refused + 0
            }'
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b == 0 ? 0 : a / b }'; }
