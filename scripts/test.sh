#!/usr/bin/env bash
# Sets up, builds and runs every test. Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh "$@"
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)"
