#!/usr/bin/env bash
# Installs what is missing, builds lyclip and starts it. Without a display it starts a
# virtual one (Xvfb) first and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
./scripts/build.sh --target lyclip

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="/tmp/runtime-$(id -u)"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi

xvfb_pid=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1920x1080x24 3>"$fdfile" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$fdfile")"
  rm -f "$fdfile"
  echo "No display found: started a virtual display (Xvfb) on $DISPLAY."
  echo "Look at it with: DISPLAY=$DISPLAY import -window root shot.png"
fi

cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
status=0
build/bin/lyclip "$@" || status=$?
exit "$status"
