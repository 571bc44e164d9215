#!/usr/bin/env bash
# One table of what a long history costs, at 10,000, 100,000 and 1,000,000 records: start
# until the window shows and a second start's exit (real processes), the program's resident
# memory two seconds after its start, the first start on the same history as an older version
# left it (without the counts and the search index), global hotkey until the rows are painted, a
# keystroke's search (count and first block), blocks at the top, middle and end, and one
# capture's store work. Runs on a virtual display under openbox; the histories are made once
# under build/bench-data/ (a million records take a few minutes the first time).
#
#   bench/run_scale_bench.sh            ROUNDS=5 by default
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${LYCLIP_BENCH_DISPLAY:-}" ]; then
  exec env LYCLIP_BENCH_DISPLAY=1 "$here/tests/support/with-xvfb.sh" --wm "$0" "$@"
fi
cd "$here/build"
cmake --build . --target lyclip fill_history bench_show bench_store >/dev/null
mkdir -p bench-data
rounds=${ROUNDS:-5}
now() { date +%s%N; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) / 1000000 }'; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
# The store's figures come from bench_store (store.csv: name, iterations, nanoseconds).
store_ms() { awk -F, -v n="\"$1\"" '$1 == n { printf "%.2f", $3 / 1000000 }' bench-data/store.csv; }

(cd bench-data && ../bench/bench_store --benchmark_min_time=0.2 --benchmark_format=csv 2>/dev/null \
  | grep '^"BM_' | awk -F, '{u = $5; gsub(/"/, "", u); print $1 "," $2 "," ($3 + 0) * (u == "ms" ? 1000000 : (u == "us" ? 1000 : 1))}' \
  > store.csv)

rows=()
for n in 10000 100000 1000000; do
  app="bench-data/scale-$n"
  if [ ! -f "$app/data/clipboard.db" ]; then
    mkdir -p "$app"
    cp -r bin/icon "$app/"
    tools/fill_history/fill_history "$app" bulk "$n" >/dev/null
  fi
  cp bin/lyclip "$app/"
  export XDG_RUNTIME_DIR=$(mktemp -d)
  starts=() seconds=() rss=()
  for _ in $(seq "$rounds"); do
    t0=$(now)
    "$app/lyclip" & pid=$!
    until xdotool search --onlyvisible --name '^澜钥剪贴$' >/dev/null 2>&1; do sleep 0.005; done
    t1=$(now)
    "$app/lyclip"
    t2=$(now)
    starts+=("$(ms "$t0" "$t1")")
    seconds+=("$(ms "$t1" "$t2")")
    sleep 2
    rss+=("$(awk '/^VmRSS/ {print $2 / 1024}' "/proc/$pid/status")")
    kill "$pid"; wait "$pid" 2>/dev/null || true
  done
  # The same history as an older version left it (no counts, no search index): the first
  # start makes them empty and fills them in the background.
  older="bench-data/scale-$n-older"
  if [ ! -f "$older/clipboard.db" ]; then
    mkdir -p "$older/app/data"
    cp "$app/data/clipboard.db" "$older/app/data/"
    tools/fill_history/fill_history "$older/app" older >/dev/null
    mv "$older/app/data/clipboard.db" "$older/"
    rm -rf "$older/app"
  fi
  upgrades=()
  for _ in $(seq "$rounds"); do
    rm -rf "$older/run" && mkdir -p "$older/run/data"
    cp -r bin/icon bin/lyclip "$older/run/"
    cp "$older/clipboard.db" "$older/run/data/"
    cp "$app/data/setting.ini" "$older/run/data/" 2>/dev/null || true
    sync
    t0=$(now)
    "$older/run/lyclip" & pid=$!
    until xdotool search --onlyvisible --name '^澜钥剪贴$' >/dev/null 2>&1; do sleep 0.005; done
    t1=$(now)
    upgrades+=("$(ms "$t0" "$t1")")
    kill "$pid"; wait "$pid" 2>/dev/null || true
  done
  rm -rf "$older/run"
  rm -rf "$XDG_RUNTIME_DIR"
  hotkey=$(./bench/bench_show hotkey "$n" "$rounds" 2>/dev/null | sed -n 's/.*hotkey -> painted median \([0-9.]*\) ms.*/\1/p')
  rows+=("$(printf '| %s | %s | %s | %s | %s MB | %s | %s | %s | %s | %s | %s | %s | %s | %s |' "$n" \
    "$(printf '%s\n' "${starts[@]}" | median)" "$(printf '%s\n' "${upgrades[@]}" | median)" \
    "$(printf '%s\n' "${seconds[@]}" | median)" \
    "$(printf '%s\n' "${rss[@]}" | median | awk '{printf "%.0f", $1}')" "${hotkey:-?}" \
    "$(store_ms "BM_Count/$n/1")" "$(store_ms "BM_Page/$n/0/1")" "$(store_ms "BM_Page/$n/1/1")" \
    "$(store_ms "BM_Page/$n/2/1")" "$(store_ms "BM_Page/$n/0/0")" \
    "$(store_ms "BM_Page/$n/1/0")" "$(store_ms "BM_Page/$n/2/0")" "$(store_ms "BM_Capture/$n/0")")")
done
echo
echo "All times in ms (medians); memory is the resident set 2 s after the start. The search is a"
echo "keyword held by 1% of the records, on a file in the system's cache."
echo "| records | start -> window | first start on an older history -> window | 2nd start exits | memory | hotkey -> rows | search: count | search: first block | search: middle block | search: last block | block: top | block: middle | block: end | capture (store) |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
