#!/usr/bin/env bash
# Load benchmark: kpload against the sqlite3 shell's .import and a bare loop
# of prepared inserts, for 1,000,000 and 4,000,000 rows (or the counts given).
#
#   tools/bench_load.sh [ROWS ...]
#
# Builds a release tree (RelWithDebInfo) in build-bench (or $BENCH_BUILD_DIR; KPLOAD_BENCH=ON)
# and writes the data below it in bench-data (removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKPLOAD_BENCH=ON >/dev/null
cmake --build "$build" --target kpload kpload_bench >/dev/null
rows=("$@")
((${#rows[@]})) || rows=(1000000 4000000)
for n in "${rows[@]}"; do
  "$build/bench/kpload_bench" --rows "$n" --dir "$PWD/$build/bench-data" \
    --kpload "$PWD/$build/front/misc/kpload/kpload"
  echo
done
rmdir "$build/bench-data" 2>/dev/null || true
