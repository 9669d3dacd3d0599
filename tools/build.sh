#!/usr/bin/env bash
# tools/build.sh DIR [cmake options...]: configure (once) and build into DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
if [[ ! -f "$dir/build.ninja" ]]; then
  cmake -S . -B "$dir" -G Ninja -DKPLOAD_WERROR=ON "$@"
fi
cmake --build "$dir" -j "$(nproc)"
