#!/usr/bin/env bash
# kavira-service "dataBase" against nginx serving the same reply body as a static file, in the same run:
# wrk with 64 connections, 2 threads, 10 seconds each (after a 2-second warm-up), --latency.
# Prints requests/s and p99 latency of both and their ratio (target: service >= 0.5 x nginx).
#
#   bench/service/run.sh              # uses build/service/kavira-service
#   BUILD_DIR=build-x bench/service/run.sh
# Environment: ENTRIES (1000), CONNECTIONS (64), THREADS (2), DURATION (10s).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
SERVICE="${KAVIRA_SERVICE:-$BUILD_DIR/service/kavira-service}"
ENTRIES="${ENTRIES:-1000}"
CONNECTIONS="${CONNECTIONS:-64}"
THREADS="${THREADS:-2}"
DURATION="${DURATION:-10s}"
PYTHON="$(command -v python3)"

for tool in "$SERVICE" wrk nginx "$PYTHON"; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool not found (build kavira-service, run scripts/setup)" >&2; exit 2; }
done

WORK="$(mktemp -d /tmp/kavira-bench-service.XXXXXX)"
SERVICE_PID=""
cleanup() {
    [ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null && wait "$SERVICE_PID" 2>/dev/null || true
    [ -f "$WORK/nginx/nginx.pid" ] && kill "$(cat "$WORK/nginx/nginx.pid")" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { "$PYTHON" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The service, on a port of its own choosing.
"$SERVICE" --data-dir "$WORK/data" --listen 127.0.0.1:0 >"$WORK/service.out" 2>"$WORK/service.log" &
SERVICE_PID=$!
for _ in $(seq 100); do
    grep -q '^listening on ' "$WORK/service.out" 2>/dev/null && break
    sleep 0.1
done
SERVICE_URL="$(sed -n 's/^listening on //p' "$WORK/service.out")"
[ -n "$SERVICE_URL" ] || { echo "run.sh: kavira-service did not start:" >&2; cat "$WORK/service.log" >&2; exit 1; }

"$PYTHON" "$ROOT/bench/service/seed.py" --base-url "$SERVICE_URL" --data-dir "$WORK/data" \
    --entries "$ENTRIES" --body "$WORK/database.json" --lua "$WORK/request.lua"

# nginx with a private prefix, serving the same body at the same path.
NGINX_PORT="$(free_port)"
mkdir -p "$WORK/nginx/temp"
chmod 755 "$WORK" && chmod 644 "$WORK/database.json"
cat >"$WORK/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    tcp_nodelay on;
    keepalive_requests 100000;
    client_body_temp_path $WORK/nginx/temp/body;
    proxy_temp_path $WORK/nginx/temp/proxy;
    fastcgi_temp_path $WORK/nginx/temp/fastcgi;
    uwsgi_temp_path $WORK/nginx/temp/uwsgi;
    scgi_temp_path $WORK/nginx/temp/scgi;
    server {
        listen 127.0.0.1:$NGINX_PORT;
        location = /v2/api/apps/dataBase {
            default_type "application/json; charset=utf-8";
            alias $WORK/database.json;
        }
    }
}
CONF
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log"

# Both must answer the signed request with the same body before anything is measured.
REQUEST_PATH="$(sed -n 's/^wrk.path = "\(.*\)"$/\1/p' "$WORK/request.lua")"
SIGN="$(sed -n 's/^wrk.headers\["SIGN"\] = "\(.*\)"$/\1/p' "$WORK/request.lua")"
for base in "${SERVICE_URL%/}" "http://127.0.0.1:$NGINX_PORT"; do
    curl -sf -H "SIGN: $SIGN" "$base$REQUEST_PATH" -o "$WORK/check.json"
    cmp -s "$WORK/check.json" "$WORK/database.json" || { echo "run.sh: $base answers another body" >&2; exit 1; }
done
BODY_BYTES="$(stat -c %s "$WORK/database.json")"

# CPU time (user + system, in clock ticks) of the given processes so far.
cpu_ticks() {
    local total=0 pid
    for pid in "$@"; do
        total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
    done
    echo "$total"
}
# wrk's RESULT line for the server at $1, with the CPU time per request of the processes given after it
# (on a shared machine a steadier figure than requests/s: other work takes turns, not cycles).
measure() {
    local url="$1"
    shift
    wrk -t"$THREADS" -c"$CONNECTIONS" -d2s -s "$WORK/request.lua" "$url" >/dev/null
    local before
    before="$(cpu_ticks "$@")"
    wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency -s "$WORK/request.lua" "$url" | tee "$WORK/wrk.txt" >&2
    local ticks=$(($(cpu_ticks "$@") - before))
    local result
    result="$(grep '^RESULT ' "$WORK/wrk.txt")"
    local requests
    requests="$(sed -n 's/.* requests=\([0-9]*\).*/\1/p' <<<"$result")"
    echo "$result cpu_us=$("$PYTHON" -c "print(f'{$ticks * 1e6 / $(getconf CLK_TCK) / max($requests, 1):.1f}')")"
}
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }

echo "== kavira-service $SERVICE_URL" >&2
SERVICE_RESULT="$(measure "${SERVICE_URL%/}" "$SERVICE_PID")"
echo "== nginx http://127.0.0.1:$NGINX_PORT" >&2
NGINX_MASTER="$(cat "$WORK/nginx/nginx.pid")"
# shellcheck disable=SC2046 # one process id per word
NGINX_RESULT="$(measure "http://127.0.0.1:$NGINX_PORT" "$NGINX_MASTER" $(pgrep -P "$NGINX_MASTER"))"

for result in "$SERVICE_RESULT" "$NGINX_RESULT"; do
    if [ "$(field errors "$result")" != 0 ] || [ "$(field bytes_per_request "$result")" -lt "$BODY_BYTES" ]; then
        echo "run.sh: errors or short replies: $result" >&2
        exit 1
    fi
done

"$PYTHON" - "$SERVICE_RESULT" "$NGINX_RESULT" "$ENTRIES" "$BODY_BYTES" "$CONNECTIONS" <<'PY'
import sys
def parse(line):
    return {k: float(v) for k, v in (part.split("=") for part in line.split()[1:])}
service, nginx = parse(sys.argv[1]), parse(sys.argv[2])
ratio = service["rps"] / nginx["rps"]
print(f"dataBase of {sys.argv[3]} entries ({sys.argv[4]} bytes), {sys.argv[5]} connections")
for name, r in (("kavira-service", service), ("nginx (static)", nginx)):
    print(f"  {name}: {r['rps']:10.0f} requests/s   p99 {r['p99_ms']:7.2f} ms   p50 {r['p50_ms']:6.2f} ms"
          f"   CPU {r['cpu_us']:6.1f} us/request")
print(f"  ratio service/nginx: {ratio:.2f} (target >= 0.5): {'met' if ratio >= 0.5 else 'NOT met'};"
      f" CPU per request nginx/service: {nginx['cpu_us'] / service['cpu_us']:.2f}")
sys.exit(0 if ratio >= 0.5 else 1)
PY
