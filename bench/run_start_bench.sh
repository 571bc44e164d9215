#!/usr/bin/env bash
# Start until the window shows, and a second start's exit (while the first runs), with
# 1,000 and 1,000,000 records: real processes on a virtual display under openbox. Run from
# the project folder after a build; the histories are made once under build/bench-data/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${LYCLIP_BENCH_DISPLAY:-}" ]; then
  exec env LYCLIP_BENCH_DISPLAY=1 "$here/tests/support/with-xvfb.sh" --wm "$0" "$@"
fi
cd "$here/build"
rounds=${ROUNDS:-5}
now() { date +%s%N; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) / 1000000 }'; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
for n in 1000 1000000; do
  app="bench-data/start-$n"
  if [ ! -f "$app/data/clipboard.db" ]; then
    mkdir -p "$app"
    cp -r bin/icon "$app/"
    tools/fill_history/fill_history "$app" bulk "$n" >/dev/null
  fi
  cp bin/lyclip "$app/"
  export XDG_RUNTIME_DIR=$(mktemp -d)
  starts=() seconds=()
  for _ in $(seq "$rounds"); do
    t0=$(now)
    "$app/lyclip" & pid=$!
    until xdotool search --onlyvisible --name '^澜钥剪贴$' >/dev/null 2>&1; do sleep 0.005; done
    t1=$(now)
    "$app/lyclip"
    t2=$(now)
    starts+=("$(ms "$t0" "$t1")")
    seconds+=("$(ms "$t1" "$t2")")
    kill "$pid"; wait "$pid" 2>/dev/null || true
  done
  rm -rf "$XDG_RUNTIME_DIR"
  printf '%8d records: start -> window shown median %s ms (%s); second start exits in median %s ms\n' \
    "$n" "$(printf '%s\n' "${starts[@]}" | median)" "${starts[*]}" "$(printf '%s\n' "${seconds[@]}" | median)"
done
