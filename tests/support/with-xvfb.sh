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
# Ready once Xvfb has written its display number; a busy machine may take seconds.
for _ in $(seq 600); do [ -s "$dir/display" ] && break; sleep 0.05; done
[ -s "$dir/display" ] || { echo "with-xvfb.sh: Xvfb did not start within 30 s" >&2; exit 1; }
export DISPLAY=":$(cat "$dir/display")"
export QT_QPA_PLATFORM=xcb
if [ "$wm" = 1 ]; then
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  wm_up=0
  for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { wm_up=1; break; }
    sleep 0.05
  done
  [ "$wm_up" = 1 ] || { echo "with-xvfb.sh: openbox did not start within 30 s" >&2; exit 1; }
fi
status=0
"$@" || status=$?
exit "$status"
