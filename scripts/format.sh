#!/usr/bin/env bash
# The tracked C++ files against the root .clang-format: --check lists what differs and fails,
# --fix (the default) rewrites them in place.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:---fix}
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.c')
[ ${#files[@]} -eq 0 ] && exit 0

case "$mode" in
--check)
  if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "Some files are not formatted; run scripts/format.sh --fix" >&2
    exit 1
  fi
  ;;
--fix)
  clang-format -i "${files[@]}"
  ;;
*)
  echo "usage: scripts/format.sh [--check | --fix]" >&2
  exit 2
  ;;
esac
