#!/usr/bin/env bash
# Load benchmark: kpload against the sqlite3 shell's .import and a bare loop
# of prepared inserts, for 1,000,000 and 4,000,000 rows (or the counts given);
# then the wide tables: 2,000,000 integer values in tables of 200, 1,000 and
# 1,900 columns against .import.
#
#   tools/bench_load.sh [ROWS ...]
#
# Builds a release tree (RelWithDebInfo) in build-bench (or $BENCH_BUILD_DIR; KPLOAD_BENCH=ON)
# and writes the data below it in bench-data (removed afterwards).
# KPLOAD_REFERENCE=PATH names another kpload (say one built the same way at
# an older commit): it then takes turns with this one on the same file, 6 runs
# each, and the best and median times of both are compared.
set -euo pipefail
reference=()
[[ -z ${KPLOAD_REFERENCE:-} ]] || reference=(--reference "$(realpath "$KPLOAD_REFERENCE")" --repeat 6)
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKPLOAD_BENCH=ON >/dev/null
cmake --build "$build" --target kpload kpload_bench >/dev/null
rows=("$@")
((${#rows[@]})) || rows=(1000000 4000000)
for n in "${rows[@]}"; do
  "$build/bench/kpload_bench" --rows "$n" --dir "$PWD/$build/bench-data" \
    --kpload "$PWD/$build/front/misc/kpload/kpload" "${reference[@]}"
  echo
done
"$build/bench/kpload_bench" --wide 2000000 --dir "$PWD/$build/bench-data" \
  --kpload "$PWD/$build/front/misc/kpload/kpload" "${reference[@]}"
rmdir "$build/bench-data" 2>/dev/null || true
