#!/usr/bin/env bash
# Builds and starts zandrix-server on 127.0.0.1:8080 with a fresh database and the sample ad
# configuration, for playing the game against it. Arguments go to the server (see --help).
# Point the game at it with a config file holding
#   {"scoreServiceUrl": "http://127.0.0.1:8080/", "adConfigUrl": "http://127.0.0.1:8080/adsmanager"}
# and the same ZANDRIX_AD_SECRET_KEY in the environment of both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build_dir" --target zandrix-server
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
if [ -z "${ZANDRIX_AD_SECRET_KEY:-}" ]; then
  # A key for this session only; the game must be given the same one.
  ZANDRIX_AD_SECRET_KEY=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n' | tr 'a-f' 'A-F')
  echo "serve: ZANDRIX_AD_SECRET_KEY for the game is in $data/ad-key"
  (umask 077; echo "$ZANDRIX_AD_SECRET_KEY" >"$data/ad-key")
fi
export ZANDRIX_AD_SECRET_KEY
echo "serve: scores in $data/scores.db (removed on exit)"
"$build_dir/server/zandrix-server" --db "$data/scores.db" --ads-config server/ads-config.sample.json "$@"
