#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + AddressSanitizer) in
# build-fuzz/ and runs each for a bounded time on a copy of its seed corpus:
# the options-file reader (optfile), the date text parser (parsedate), the
# pattern compiler and machine (patcomp), stored pattern programs and
# pattern-list texts (patstored) and compiled expressions the builder
# accepted, run by the interpreter (cxrun). Warnings are errors, as in the
# other builds. Each run's output goes to build-fuzz/fuzz-TARGET.log; its
# last line is shown, and the whole report (without libFuzzer's progress
# lines) when the target fails: the status is then 1.
#   tools/fuzz.sh [seconds]     default 60, per target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
case $seconds in ''|*[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;; esac
dir=build-fuzz
flags="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -g"
if [[ ! -f "$dir/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKPLOAD_FUZZ=ON -DKPLOAD_WERROR=ON -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address"
elif ! grep -qx 'KPLOAD_WERROR:BOOL=ON' "$dir/CMakeCache.txt"; then
  # A build tree configured before its warnings were errors.
  cmake -S . -B "$dir" -DKPLOAD_WERROR=ON >/dev/null
fi
cmake --build "$dir" --target optfile_fuzz parsedate_fuzz patcomp_fuzz patstored_fuzz cxrun_fuzz -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
failed=()
for target in optfile parsedate patcomp patstored cxrun; do
  # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
  work=$dir/corpus-$target
  log=$dir/fuzz-$target.log
  mkdir -p "$work"
  status=0
  "$dir/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/" "$work" "tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  if ((status == 0)); then
    echo "$target: $(tail -n 1 "$log")"
  else
    echo "$target: FAILED with exit status $status ($log):"
    grep -Ev '^#[0-9]+[[:space:]]' "$log" || true
    failed+=("$target")
  fi
done
if ((${#failed[@]} > 0)); then
  echo "fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
