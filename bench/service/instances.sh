#!/usr/bin/env bash
# The stamps ("dataBase") and records ("data", 100 entries) of one account through nginx, in one run, from:
#   sqlite    one kavira-service on its SQLite data folder
#   pg-1      one kavira-service on PostgreSQL
#   pg-2      two kavira-service instances on the same PostgreSQL database, nginx spreading the requests
# Each store is seeded the same way (bench/service/seed.py: ENTRIES entries, 20 folders, a picture on
# every tenth entry). wrk: CONNECTIONS connections, THREADS threads, DURATION each after a 2-second
# warm-up, through nginx (keep-alive to the instances). Prints requests/s, p99 and p50 per case and the
# ratios to sqlite. The PostgreSQL server is a private one in a temporary folder (fsync off: only reads
# are measured here), started and stopped by this script.
#
#   bench/service/instances.sh              # uses build/service/kavira-service
# Environment: BUILD_DIR, ENTRIES (1000), CONNECTIONS (64), THREADS (2), DURATION (10s).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
SERVICE="${KAVIRA_SERVICE:-$BUILD_DIR/service/kavira-service}"
CLUSTER="$BUILD_DIR/tests/support/postgres_test_cluster"
ENTRIES="${ENTRIES:-1000}"
CONNECTIONS="${CONNECTIONS:-64}"
THREADS="${THREADS:-2}"
DURATION="${DURATION:-10s}"
PYTHON="$(command -v python3)"

for tool in "$SERVICE" "$CLUSTER" wrk nginx psql "$PYTHON"; do
    command -v "$tool" >/dev/null || { echo "instances.sh: $tool not found (build kavira-service and postgres_test_cluster, run scripts/setup)" >&2; exit 2; }
done

WORK="$(mktemp -d /tmp/kavira-bench-instances.XXXXXX)"
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    [ -f "$WORK/nginx/nginx.pid" ] && kill "$(cat "$WORK/nginx/nginx.pid")" 2>/dev/null || true
    [ -f "$WORK/postgres.state" ] && "$CLUSTER" stop "$WORK/postgres.state" || true
    rm -rf "$WORK"
}
trap cleanup EXIT

"$CLUSTER" start "$WORK/postgres.state" >&2
PG_PORT="$(sed -n 2p "$WORK/postgres.state")"
psql -q -h 127.0.0.1 -p "$PG_PORT" -U kavira -d postgres -c "CREATE DATABASE bench" >&2
DATABASE="postgresql://kavira@127.0.0.1:$PG_PORT/bench"
head -c 64 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16 >"$WORK/secret"

# start NAME [extra arguments]: an instance on a port of its own choosing; its URL in $WORK/NAME.url.
start() {
    local name="$1"
    shift
    "$SERVICE" --data-dir "$WORK/$name" --listen 127.0.0.1:0 --signature-secret-file "$WORK/secret" "$@" \
        >"$WORK/$name.out" 2>"$WORK/$name.log" &
    PIDS+=($!)
    for _ in $(seq 100); do
        grep -q '^listening on ' "$WORK/$name.out" 2>/dev/null && break
        sleep 0.1
    done
    sed -n 's/^listening on //p' "$WORK/$name.out" >"$WORK/$name.url"
    [ -s "$WORK/$name.url" ] || { echo "instances.sh: $name did not start:" >&2; cat "$WORK/$name.log" >&2; exit 1; }
}
start sqlite
start pg1 --database "$DATABASE"
start pg2 --database "$DATABASE"
for store in sqlite pg1; do
    "$PYTHON" "$ROOT/bench/service/seed.py" --base-url "$(cat "$WORK/$store.url")" --data-dir "$WORK/$store" \
        --secret-file "$WORK/secret" --entries "$ENTRIES" --body "$WORK/$store.json" \
        --lua "$WORK/$store-stamps.lua" --records-lua "$WORK/$store-records.lua" >&2
done

hostport() { sed -e 's|^http://||' -e 's|/$||' "$WORK/$1.url"; }
free_port() { "$PYTHON" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
PORT_SQLITE="$(free_port)"
PORT_PG1="$(free_port)"
PORT_PG2="$(free_port)"
mkdir -p "$WORK/nginx/temp"
chmod 755 "$WORK"
cat >"$WORK/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 4096; }
http {
    access_log off;
    keepalive_requests 100000;
    client_body_temp_path $WORK/nginx/temp/body;
    proxy_temp_path $WORK/nginx/temp/proxy;
    fastcgi_temp_path $WORK/nginx/temp/fastcgi;
    uwsgi_temp_path $WORK/nginx/temp/uwsgi;
    scgi_temp_path $WORK/nginx/temp/scgi;
    upstream sqlite { server $(hostport sqlite); keepalive 64; }
    upstream pg1 { server $(hostport pg1); keepalive 64; }
    upstream pg2 { least_conn; server $(hostport pg1); server $(hostport pg2); keepalive 64; }
    proxy_http_version 1.1;
    proxy_set_header Connection "";
    proxy_buffering on;
    proxy_buffers 64 16k;
    proxy_max_temp_file_size 0;
    server { listen 127.0.0.1:$PORT_SQLITE; location / { proxy_pass http://sqlite; } }
    server { listen 127.0.0.1:$PORT_PG1; location / { proxy_pass http://pg1; } }
    server { listen 127.0.0.1:$PORT_PG2; location / { proxy_pass http://pg2; } }
}
CONF
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log"

measure() {
    local url="$1" lua="$2"
    wrk -t"$THREADS" -c"$CONNECTIONS" -d2s -s "$lua" "$url" >/dev/null
    wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency -s "$lua" "$url" | grep '^RESULT '
}
RESULTS="$WORK/results"
: >"$RESULTS"
for endpoint in stamps records; do
    for case in sqlite:$PORT_SQLITE:sqlite pg-1:$PORT_PG1:pg1 pg-2:$PORT_PG2:pg1; do
        IFS=: read -r name port seeded <<<"$case"
        echo "== $endpoint $name" >&2
        echo "$endpoint $name $(measure "http://127.0.0.1:$port" "$WORK/$seeded-$endpoint.lua")" >>"$RESULTS"
    done
done

"$PYTHON" - "$RESULTS" "$ENTRIES" "$CONNECTIONS" "$(nproc)" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    endpoint, case, _, *fields = line.split()
    rows[(endpoint, case)] = {k: float(v) for k, v in (f.split("=") for f in fields)}
print(f"through nginx, {sys.argv[2]} entries, {sys.argv[3]} connections, {sys.argv[4]} cores shared by wrk, nginx, "
      "the instances and PostgreSQL")
failed = False
for endpoint in ("stamps", "records"):
    base = rows[(endpoint, "sqlite")]["rps"]
    for case in ("sqlite", "pg-1", "pg-2"):
        r = rows[(endpoint, case)]
        failed |= r["errors"] > 0
        print(f"  {endpoint:8} {case:7} {r['rps']:9.0f} requests/s  p99 {r['p99_ms']:7.2f} ms  p50 {r['p50_ms']:6.2f} ms"
              f"  {r['bytes_per_request']:7.0f} bytes  errors {r['errors']:.0f}  x{r['rps'] / base:.2f} of sqlite")
sys.exit(1 if failed else 0)
PY
