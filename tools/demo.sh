#!/usr/bin/env bash
# Demo: builds kpload, creates a sample database with one table in
# ./demo-data, loads tools/sample/orders.csv into it and shows the rows.
#
#   bash tools/demo.sh            (installs missing Debian packages first)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh build
kpload=./build/front/misc/kpload/kpload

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
