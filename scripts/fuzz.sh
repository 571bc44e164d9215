#!/usr/bin/env bash
# Runs the fuzz targets longer than the test command does (20 s each there), one after the
# other, from their committed seeds; new inputs collect in build-asan/fuzz-work/<target>/.
#
#   scripts/fuzz.sh [SECONDS [TARGET ...]]      SECONDS per target, 600 by default
#
# A crash or hang leaves its input in build-asan/fuzz-work/<target>-crashes/: add it to
# tests/fuzz/regressions/<target>/ with the fix, so that every later run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
if [ ! -f build-asan/CMakeCache.txt ]; then
  CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLYCLIP_BUILD_BENCH=OFF -DLYCLIP_SANITIZE=address,undefined -DLYCLIP_FUZZ=ON
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cd build-asan && ctest -N -L fuzz | sed -n 's/^ *Test *#[0-9]*: //p')
fi
cmake --build build-asan --target "${targets[@]}"
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for t in "${targets[@]}"; do
  echo "== $t ($seconds s)"
  tests/fuzz/run-fuzzer.sh "build-asan/fuzz/$t" tests/fuzz build-asan/fuzz-work "$seconds" || status=1
done
exit "$status"
