#!/usr/bin/env bash
# Hotkey -> painted rows with 3,000 and 1,000,000 records, then a compressed soak of captures
# while hidden, each on a virtual display under openbox. Run from the project folder after a
# build; the histories are made once under build/bench-data/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here/build"
mkdir -p bench-data
run() { "$here/tests/support/with-xvfb.sh" --wm ./bench/bench_show "$@"; }
run hotkey 3000 "${ROUNDS:-10}"
run hotkey 1000000 "${ROUNDS:-10}"
run soak "${CAPTURES:-3000}"
