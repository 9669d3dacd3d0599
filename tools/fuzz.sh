#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + AddressSanitizer) in
# build-fuzz/ and runs each for a bounded time on a copy of its seed corpus:
# the options-file reader (optfile), the date text parser (parsedate), the
# pattern compiler and machine (patcomp), stored pattern programs and
# pattern-list texts (patstored) and compiled expressions the builder
# accepted, run by the interpreter (cxrun).
#   tools/fuzz.sh [seconds]     default 60, per target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
case $seconds in ''|*[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;; esac
dir=build-fuzz
flags="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -g"
if [[ ! -f "$dir/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKPLOAD_FUZZ=ON -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address"
fi
cmake --build "$dir" --target optfile_fuzz parsedate_fuzz patcomp_fuzz patstored_fuzz cxrun_fuzz -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
for target in optfile parsedate patcomp patstored cxrun; do
  # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
  work=$dir/corpus-$target
  mkdir -p "$work"
  "$dir/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/" "$work" "tests/fuzz/corpus/$target"
done
