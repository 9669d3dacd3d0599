#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
pkgs=(build-essential cmake ninja-build clang libclang-rt-14-dev
      googletest libgtest-dev libgmock-dev libbenchmark-dev
      libsqlite3-dev sqlite3 zlib1g-dev libarchive-dev tzdata python3 git
      clang-format uuid-dev libxxhash-dev libgmp-dev unicode-data libicu-dev bzip2 libssl-dev
      libpcre2-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
