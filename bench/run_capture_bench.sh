#!/usr/bin/env bash
# Runs bench_capture on a virtual X display of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh --target bench_capture
fdfile=$(mktemp)
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3>"$fdfile" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$fdfile"' EXIT
for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
DISPLAY=":$(cat "$fdfile")" build/bench/bench_capture
