#!/usr/bin/env bash
# lyclip beside CopyQ (Debian's package), interleaved round by round on one virtual display
# under openbox, each with a fresh profile: start until the window shows, show on request
# until the window is mapped (lyclip: its global hotkey through xdotool; CopyQ: `copyq show`,
# whose figure includes starting its command-line client, printed beside it),
# capture latency (text set with xclip until it is in the history: lyclip's database polled
# with sqlite3, CopyQ waited on by a script inside its own server) and resident memory after
# the captures. Prints both medians and the ratios. Installs copyq, sqlite3 and xclip when
# missing.
#
#   bench/run_copyq_compare.sh          ROUNDS=5, CAPTURES=20 by default
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
for tool in copyq sqlite3 xclip; do
  command -v "$tool" >/dev/null || {
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get install -y -qq --no-install-recommends copyq sqlite3 xclip >/dev/null
    break
  }
done
if [ -z "${LYCLIP_BENCH_DISPLAY:-}" ]; then
  exec env LYCLIP_BENCH_DISPLAY=1 "$here/tests/support/with-xvfb.sh" --wm "$0" "$@"
fi
cd "$here/build"
cmake --build . --target lyclip >/dev/null
rounds=${ROUNDS:-5}
captures=${CAPTURES:-20}
now() { date +%s%N; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) / 1000000 }'; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
# CopyQ's window is found by its class: it does not answer a search by name.
visible() {
  case "$1" in
    copyq) xdotool search --onlyvisible --class '^copyq$' >/dev/null 2>&1 ;;
    *) xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 ;;
  esac
}
# Every wait has a deadline, so a window that never comes ends the run with a message.
wait_for() {
  local what=$1 want=$2 deadline=$(( $(date +%s) + 20 ))
  while :; do
    if visible "$what"; then [ "$want" = shown ] && return 0; else [ "$want" = hidden ] && return 0; fi
    if [ "$(date +%s)" -gt "$deadline" ]; then echo "the window $what was never $want" >&2; exit 1; fi
    sleep 0.005
  done
}
wait_visible() { wait_for "$1" shown; }
wait_hidden() { wait_for "$1" hidden; }
# Polls a command until it succeeds, for at most 20 s.
poll() {
  local deadline=$(( $(date +%s) + 20 ))
  until "$@"; do
    if [ "$(date +%s)" -gt "$deadline" ]; then echo "gave up waiting for: $*" >&2; exit 1; fi
    sleep 0.002
  done
}
cq() { timeout 10 copyq "$@"; }
rss_mb() { awk '/^VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$1/status"; }

work=$(mktemp -d)
trap 'pkill -f "$work" 2>/dev/null || true; copyq exit >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
declare -A results
add() { results[$1]+="$2 "; }

for round in $(seq "$rounds"); do
  # --- lyclip ---
  app="$work/lyclip-$round"
  mkdir -p "$app/data"
  cp bin/lyclip "$app/"; cp -r bin/icon "$app/"
  export XDG_RUNTIME_DIR="$work/run-l$round"; mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  t0=$(now); "$app/lyclip" & pid=$!
  wait_visible '^澜钥剪贴$'; t1=$(now); add lyclip_start "$(ms "$t0" "$t1")"
  sleep 1
  xdotool key super+v; wait_hidden '^澜钥剪贴$'; sleep 0.3
  t0=$(now); xdotool key super+v; wait_visible '^澜钥剪贴$'; t1=$(now); add lyclip_show "$(ms "$t0" "$t1")"
  xdotool key super+v; wait_hidden '^澜钥剪贴$'
  for c in $(seq "$captures"); do
    text="lyclip round $round capture $c $(now)"
    t0=$(now); printf '%s' "$text" | xclip -selection clipboard
    stored() { [ "$(sqlite3 -readonly "$app/data/clipboard.db" "SELECT count(*) FROM clipboard_data WHERE data = json_quote('$text')" 2>/dev/null)" = 1 ]; }
    poll stored
    t1=$(now); add lyclip_capture "$(ms "$t0" "$t1")"
    sleep 0.3
  done
  add lyclip_rss "$(rss_mb "$pid")"
  kill "$pid"; wait "$pid" 2>/dev/null || true

  # --- CopyQ ---
  export XDG_CONFIG_HOME="$work/copyq-config-$round" XDG_DATA_HOME="$work/copyq-data-$round"
  export XDG_RUNTIME_DIR="$work/run-c$round"; mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  # The server started with a command to show does not show its window: it is asked once
  # it answers, as a user would click its tray icon once it is there.
  t0=$(now); copyq --start-server >/dev/null 2>&1 &
  poll cq show
  wait_visible copyq; t1=$(now); add copyq_start "$(ms "$t0" "$t1")"
  cpid=$(pgrep -n -x copyq || true)
  sleep 1
  cq hide; wait_hidden copyq; sleep 0.3
  t0=$(now); cq show; wait_visible copyq; t1=$(now); add copyq_show "$(ms "$t0" "$t1")"
  cq hide; wait_hidden copyq
  t0=$(now); cq eval 0 >/dev/null; t1=$(now); add copyq_client "$(ms "$t0" "$t1")"
  for c in $(seq "$captures"); do
    text="copyq round $round capture $c $(now)"
    cq eval "while (str(read(0)) != '$text') sleep(1)" & waiter=$!
    sleep 0.2  # the waiter is connected
    t0=$(now); printf '%s' "$text" | xclip -selection clipboard
    wait "$waiter"; t1=$(now); add copyq_capture "$(ms "$t0" "$t1")"
    sleep 0.3
  done
  [ -n "$cpid" ] && add copyq_rss "$(rss_mb "$cpid")"
  cq exit >/dev/null 2>&1 || true
  sleep 0.5
  unset XDG_CONFIG_HOME XDG_DATA_HOME
done

echo
echo "lyclip's capture includes its clipboard debounce (120 ms unless clip_debounce_ms says otherwise), which merges the several notifications of one copy."
echo "CopyQ's show includes its command-line client: one round trip of \`copyq eval 0\` took $(printf '%s\n' ${results[copyq_client]} | median) ms (median)."
med() { printf '%s\n' ${results[$1]} | median; }
echo "| measure (median) | lyclip | CopyQ | lyclip / CopyQ |"
echo "|---|---|---|---|"
for m in start show capture rss; do
  l=$(med "lyclip_$m"); c=$(med "copyq_$m")
  unit=ms; [ "$m" = rss ] && unit=MB
  printf '| %s | %s %s | %s %s | %s |\n' "$m" "$l" "$unit" "$c" "$unit" \
    "$(awk -v a="$l" -v b="$c" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "?" }')"
done
