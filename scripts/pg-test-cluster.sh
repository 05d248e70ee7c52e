#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the server's tests and benchmark, on 127.0.0.1 only.
#   pg-test-cluster.sh start DIR   initdb in DIR, start it on a free private port, print its URL
#   pg-test-cluster.sh stop DIR    stop it (DIR can then be removed)
# PostgreSQL refuses to run as root, so as root the cluster runs as the user "postgres".
set -euo pipefail
action=${1:?start or stop}
dir=${2:?directory}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
[ -x "$bin/initdb" ] || { echo "pg-test-cluster: PostgreSQL is not installed" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# Checkpoints far enough apart, and the whole pages written after each compressed, so that a
# score costs about 5 KB of WAL instead of 20 (see server/README.md, PostgreSQL).
wal_settings="-c wal_compression=lz4 -c max_wal_size=2GB -c checkpoint_timeout=15min"

case "$action" in
  start)
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -U zandrix --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log"
    for _ in 1 2 3 4 5; do
      port=$((20000 + RANDOM % 20000))
      if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
          -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=on $wal_settings" start >/dev/null; then
        as_owner "$bin/createdb" -h 127.0.0.1 -p "$port" -U zandrix zandrix_test
        echo "postgresql://zandrix@127.0.0.1:$port/zandrix_test"
        exit 0
      fi
    done
    echo "pg-test-cluster: could not start; see $dir/server.log" >&2
    exit 1
    ;;
  stop)
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
  *)
    echo "pg-test-cluster: start or stop, not $action" >&2
    exit 2
    ;;
esac
