#!/usr/bin/env bash
# tools/format.sh          formats every C and C++ file git tracks, in place
# tools/format.sh --check  only reports files that are not formatted (CI)
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cc' '*.h')
if [[ "${1:-}" == "--check" ]]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
