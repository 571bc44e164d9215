#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, optionally under openbox:
#   with-xvfb.sh [--wm] COMMAND [ARGS...]
set -euo pipefail
wm=0
if [ "${1:-}" = "--wm" ]; then wm=1; shift; fi
dir=$(mktemp -d)
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3>"$dir/display" >/dev/null 2>&1 &
xvfb=$!
pids=("$xvfb")
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 200); do [ -s "$dir/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$dir/display")"
export QT_QPA_PLATFORM=xcb
if [ "$wm" = 1 ]; then
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi
status=0
"$@" || status=$?
exit "$status"
