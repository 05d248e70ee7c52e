#!/usr/bin/env bash
# Three zandrix-server instances on one throwaway PostgreSQL cluster behind Debian's nginx-light,
# all on 127.0.0.1, as server/README.md describes them for a public address (without TLS here).
#   serve-cluster.sh start DIR   start it all in DIR; prints the base URL the game is given
#   serve-cluster.sh stop DIR    stop it all (DIR can then be removed)
#   serve-cluster.sh check       start it in a temporary directory, run the load program through
#                                nginx while one instance is killed and PostgreSQL restarted, check
#                                that every score answered "ok" is stored and when requests failed,
#                                then stop it all
# Needs a build (build/server/zandrix-server and zandrix_server_load, or $SERVER and $LOAD) and
# nginx-light.
set -euo pipefail
cd "$(dirname "$0")/.."
action=${1:?start, stop or check}
server=${SERVER:-$PWD/build/server/zandrix-server}
load=${LOAD:-$PWD/build/server/zandrix_server_load}
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)

free_port() { echo $((20000 + RANDOM % 20000)); }

start() {
  local dir=$1
  mkdir -p "$dir"
  chmod 755 "$dir"
  bash scripts/pg-test-cluster.sh start "$dir/pg" >"$dir/pg-url"
  local url ports=() upstreams=""
  url=$(cat "$dir/pg-url")
  for i in 1 2 3; do
    ports+=("$(free_port)")
    upstreams+="        server 127.0.0.1:${ports[$((i - 1))]} max_fails=1 fail_timeout=2s;"$'\n'
    start_instance "$dir" "$i" "${ports[$((i - 1))]}"
  done
  local front
  front=$(free_port)
  cat >"$dir/nginx.conf" <<EOF
pid $dir/nginx.pid;
error_log $dir/nginx-error.log;
events {}
http {
    access_log off;
    client_body_temp_path $dir/nginx-body;
    proxy_temp_path $dir/nginx-proxy;
    upstream zandrix {
$upstreams        keepalive 32;
    }
    server {
        listen 127.0.0.1:$front;
        client_max_body_size 300k;
        client_header_timeout 10s;
        client_body_timeout 10s;
        large_client_header_buffers 4 8k;
        proxy_http_version 1.1;
        proxy_set_header Connection "";
        proxy_set_header Host \$host;
        proxy_set_header X-Forwarded-For \$remote_addr;
        proxy_request_buffering on;
        proxy_connect_timeout 2s;
        proxy_read_timeout 10s;
        location / {
            proxy_pass http://zandrix;
            proxy_next_upstream error timeout;
            proxy_next_upstream_tries 2;
        }
        location = /api/getphone/sendscore.php {
            proxy_pass http://zandrix;
            proxy_next_upstream off;
        }
    }
}
EOF
  nginx -c "$dir/nginx.conf" -p "$dir" -g "user $(id -un);"
  echo "http://127.0.0.1:$front/"
}

# Instance i on its port, with the options of its last start.
start_instance() {
  local dir=$1 i=$2 port=$3
  touch "$dir/server$i.log"
  "$server" --listen "127.0.0.1:$port" --db "$(cat "$dir/pg-url")" --trusted-proxy 127.0.0.1 \
    ${CLUSTER_OPTIONS:-} >/dev/null 2>>"$dir/server$i.log" &
  echo $! >"$dir/server$i.pid"
  echo "$port" >"$dir/server$i.port"
  for _ in $(seq 100); do grep -q "listening on" "$dir/server$i.log" && return 0; sleep 0.05; done
  echo "serve-cluster: instance $i did not start; see $dir/server$i.log" >&2
  return 1
}

stop() {
  local dir=$1
  [ -f "$dir/nginx.pid" ] && nginx -c "$dir/nginx.conf" -p "$dir" -s stop 2>/dev/null || true
  for i in 1 2 3; do
    [ -f "$dir/server$i.pid" ] && kill "$(cat "$dir/server$i.pid")" 2>/dev/null || true
  done
  [ -d "$dir/pg/data" ] && bash scripts/pg-test-cluster.sh stop "$dir/pg" || true
}

check() {
  local dir
  dir=$(mktemp -d)
  trap "stop '$dir'; rm -rf '$dir'" EXIT
  local base clients=8
  export CLUSTER_OPTIONS="--rate-limit 0"
  base=$(start "$dir")
  "$load" --url "$base" --clients "$clients" --seconds 9 --acked "$dir/acknowledged" \
    --failures "$dir/failures" >"$dir/load.out" &
  local load_pid=$!
  sleep 2
  # An instance dies under load (and comes back, as its unit's Restart= would bring it).
  local killed_at
  killed_at=$(date +%s.%N)
  kill -9 "$(cat "$dir/server2.pid")"
  sleep 1
  start_instance "$dir" 2 "$(cat "$dir/server2.port")"
  sleep 2
  # PostgreSQL restarted under load: the instances reconnect by themselves.
  local restarted_at
  restarted_at=$(date +%s.%N)
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$pg_bin/pg_ctl" -D "$dir/pg/data" -m fast -w restart >/dev/null
  else "$pg_bin/pg_ctl" -D "$dir/pg/data" -m fast -w restart >/dev/null; fi
  wait "$load_pid" || true
  cat "$dir/load.out"
  local stored missing
  stored=$(psql -X -A -t "$(cat "$dir/pg-url")" -c "SELECT name FROM scores" | sort)
  missing=$(sort "$dir/acknowledged" | comm -23 - <(echo "$stored"))
  # Failures by when they came: at the kill, at the restart, or at any other time.
  local summary
  summary=$(awk -v kill="$killed_at" -v restart="$restarted_at" '
    $1 >= kill && $1 < kill + 1 { at_kill++; next }
    $1 >= restart { at_restart++; if ($1 > last) last = $1; next }
    { other++ }
    END { printf "%d %d %d %.2f\n", at_kill, at_restart, other, last ? last - restart : 0 }' "$dir/failures")
  local at_kill at_restart other again
  read -r at_kill at_restart other again <<<"$summary"
  echo "serve-cluster check: $(wc -l <"$dir/acknowledged") scores acknowledged; failed: $at_kill at the" \
    "kill, $at_restart at PostgreSQL's restart, $other otherwise; answering again ${again} s after the restart began"
  if [ -n "$missing" ]; then
    echo "serve-cluster: acknowledged but not stored: $missing" >&2
    return 1
  fi
  # At the kill only what was in flight on that instance (a score is not retried on another,
  # see the README; a list is); nothing at other times; a restart outage within a bounded window.
  [ "$at_kill" -le "$clients" ] && [ "$other" -eq 0 ] && awk -v a="$again" 'BEGIN { exit !(a < 10) }'
}

case "$action" in
  start) start "${2:?directory}" ;;
  stop) stop "${2:?directory}" ;;
  check) check ;;
  *)
    echo "serve-cluster: start, stop or check, not $action" >&2
    exit 2
    ;;
esac
