#!/usr/bin/env bash
# Three zandrix-server instances on one throwaway PostgreSQL cluster behind Debian's nginx-light,
# all on 127.0.0.1, as server/README.md describes them for a public address (without TLS here).
#   serve-cluster.sh start DIR   start it all in DIR; prints the base URL the game is given
#   serve-cluster.sh stop DIR    stop it all (DIR can then be removed)
#   serve-cluster.sh check       start it in a temporary directory, send scores through nginx
#                                while one instance is killed and PostgreSQL restarted, check that
#                                every score answered "ok" is stored, then stop it all
# Needs a build (build/server/zandrix-server, or $SERVER) and nginx-light.
set -euo pipefail
cd "$(dirname "$0")/.."
action=${1:?start, stop or check}
server=${SERVER:-$PWD/build/server/zandrix-server}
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
  local base
  export CLUSTER_OPTIONS="--rate-limit 0"
  base=$(start "$dir")
  local query="appid=10001&platform=linux&devicename=ci&phone=0&telco=none&resolution=1x1&type=1"
  local acknowledged=0 refused=0 lists_failed=0
  : >"$dir/acknowledged"
  for n in $(seq 1 300); do
    if [ "$n" -eq 100 ]; then
      kill -9 "$(cat "$dir/server2.pid")"  # an instance dies under load
    fi
    if [ "$n" -eq 200 ]; then
      # PostgreSQL restarted under load: the instances reconnect by themselves.
      if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$pg_bin/pg_ctl" -D "$dir/pg/data" -m fast -w restart >/dev/null
      else "$pg_bin/pg_ctl" -D "$dir/pg/data" -m fast -w restart >/dev/null; fi
      restarted_at=$(date +%s.%N)
    fi
    answer=$(curl -s -m 5 "${base}api/getphone/sendscore.php?$query&username=c$n&score=$n" || true)
    if [ "$answer" = ok ]; then
      echo "c$n" >>"$dir/acknowledged"
      acknowledged=$((acknowledged + 1))
      if [ -n "${restarted_at:-}" ] && [ -z "${answered_again:-}" ]; then
        answered_again=$(awk "BEGIN { printf \"%.2f\", $(date +%s.%N) - $restarted_at }")
      fi
    else
      refused=$((refused + 1))
    fi
    code=$(curl -s -m 5 -o /dev/null -w '%{http_code}' "${base}api/getphone/getscore.php?appid=10001&oldscore=0" || true)
    [ "$code" = 200 ] || lists_failed=$((lists_failed + 1))
  done
  local stored
  stored=$(psql -X -A -t "$(cat "$dir/pg-url")" -c "SELECT name FROM scores" | sort)
  local missing
  missing=$(sort "$dir/acknowledged" | comm -23 - <(echo "$stored"))
  echo "serve-cluster check: $acknowledged scores acknowledged, $refused not, $lists_failed lists failed;" \
    "answered again ${answered_again:-never} s after PostgreSQL's restart"
  if [ -n "$missing" ]; then
    echo "serve-cluster: acknowledged but not stored: $missing" >&2
    return 1
  fi
  # Scores sent to the killed instance until nginx marks it down (a score is not retried on
  # another, see the README) and those in flight at the restart may be refused; no others.
  [ "$refused" -le 10 ] && [ "$lists_failed" -le 5 ] && [ -n "${answered_again:-}" ]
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
