#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
#   tools/test.sh            the suite (build dir: build/)
#   tools/test.sh --sanitize the same suite under ASan + UBSan (build-asan/)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
if [[ "${1:-}" == "--sanitize" ]]; then
  dir=build-asan
  bash tools/build.sh "$dir" -DCMAKE_BUILD_TYPE=Debug -DKPLOAD_SANITIZE=ON
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  bash tools/build.sh "$dir"
fi
cd "$dir"
ctest --output-on-failure -j "$(nproc)"
