#!/usr/bin/env bash
# Builds the Windows backend with MinGW-w64 and runs its tests under Wine on a virtual
# display, in a Wine prefix of their own:  run-wine-tests.sh BUILD_DIR [CMAKE_ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
build=$(realpath -m "${1:-$top/build/win32}")
shift || true

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" >/dev/null

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "run-wine-tests.sh: Xvfb did not start within 30 s" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

wineboot -i >/dev/null 2>&1
# Without a window manager, unmanaged windows keep their z-order on activation.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wineserver -w

status=0
wine "$build/test_win_backend.exe" 2>&1 | tr -d '\r' || status=$?
exit "$status"
