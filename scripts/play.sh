#!/usr/bin/env bash
# Sets up, builds and starts the game in a window. Arguments go to the game (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_TARGETS=game bash scripts/build.sh
exec ./build/zandrix "$@"
