#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
#   tools/test.sh            the suite (build dir: build/)
#   tools/test.sh --sanitize the same suite under ASan + UBSan (build-asan/)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
if [[ "${1:-}" != "--sanitize" ]]; then
  bash tools/build.sh build
  cd build
  ctest --output-on-failure -j "$(nproc)"
  exit 0
fi

dir=build-asan
bash tools/build.sh "$dir" -DCMAKE_BUILD_TYPE=Debug -DKPLOAD_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$dir"
# Under the sanitizers starting a process costs more than most tests take,
# so each test program runs once with all its tests (ctest would start it
# once per test); the programs run side by side, as many as there are cores.
export KPLOAD_BIN="$PWD/front/misc/kpload/kpload"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
programs=(compat_tests adf_tests eqrt_tests engine_tests kpload_tests)
pids=()
for p in "${programs[@]}"; do
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
  (
    set +e
    cd tests && "./$p" --gtest_brief=1 >"$logs/$p.log" 2>&1
    echo $? >"$logs/$p.status"
  ) &
  pids+=($!)
done
wait "${pids[@]}" || true
failed=0
for p in "${programs[@]}"; do
  status=$(cat "$logs/$p.status" 2>/dev/null || echo 1)
  echo "== $p (exit status $status)"
  if [[ $status != 0 ]]; then
    cat "$logs/$p.log"
    failed=1
  else
    tail -n 3 "$logs/$p.log"
  fi
done
# The fuzz targets' seed corpora, replayed.
ctest --output-on-failure -j "$(nproc)" -R '_seeds$' || failed=1
exit "$failed"
