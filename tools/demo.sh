#!/usr/bin/env bash
# Demo: builds the kpload command alone (not the test suites), installs it
# with its data files into build/install, creates a sample database with one
# table in ./demo-data, loads tools/sample/orders.csv into it with the
# installed command and shows the rows.
#
#   bash tools/demo.sh            (installs missing Debian packages first)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
if [[ ! -f build/build.ninja ]]; then
  cmake -S . -B build -G Ninja -DKPLOAD_WERROR=ON
fi
cmake --build build --target kpload -j "$(nproc)"
cmake --install build --prefix build/install >/dev/null
kpload=./build/install/bin/kpload

# The embedded database: one SQLite file per database in QX_KPLOAD_DATA.
export QX_KPLOAD_DATA="$PWD/demo-data"
mkdir -p "$QX_KPLOAD_DATA"
rm -f "$QX_KPLOAD_DATA/demo.db"
sqlite3 "$QX_KPLOAD_DATA/demo.db" <<'SQL'
create table orders (
  order_id integer not null,
  customer varchar(40),
  amount decimal(10,2),
  ordered ansidate,
  shipped timestamp);
SQL

echo "\$ kpload --table orders --skip 1 --timing demo tools/sample/orders.csv"
"$kpload" --table orders --skip 1 --timing demo tools/sample/orders.csv

echo
echo "\$ sqlite3 -header -column demo-data/demo.db 'select * from orders'"
sqlite3 -header -column "$QX_KPLOAD_DATA/demo.db" 'select * from orders'
