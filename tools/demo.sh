#!/usr/bin/env bash
# Installs what is missing, builds kpload and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh build
./build/front/misc/kpload/kpload --help || true
