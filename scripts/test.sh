#!/usr/bin/env bash
# Installs what is missing, builds everything (warnings are errors) and runs every test
# suite once. Extra arguments go to ctest (for example -L unit, or -R tst_window).
#
# A run of every suite (no arguments) then runs scripts/test-sanitizers.sh: the unit suites
# under AddressSanitizer + UndefinedBehaviorSanitizer, the fuzz targets for a bounded time,
# and the worker threads under ThreadSanitizer; the run fails when any of them does.
#
# Every run first checks the sources' formatting (scripts/check-format.sh); a deviation
# fails the run, after the suites have run. So does a configure without pkg-config (as on
# Windows with vcpkg) that would lose a workbook reader.
#
# Unit suites are never run again. A desktop suite (label "desktop": a real X11 desktop
# with focus and pointer timing) that fails is run once more; a pass on that second run is
# printed as "FLAKY: <suite>" and counted in the summary, and still counts as a bug to fix.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh --tests
formatting="clean"
./scripts/check-format.sh || formatting="FAILED"
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLYCLIP_WERROR=ON
else
  cmake -S . -B build -DLYCLIP_WERROR=ON >/dev/null
fi
cmake --build build

# A configure as on Windows with vcpkg: the null platform, the tests, no pkg-config. Both
# workbook readers must still be found (the configure stops otherwise).
readers="found"
if ! cmake -S . -B build-nopkgconfig -G Ninja -DLYCLIP_PLATFORM=null \
    -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=TRUE -DLYCLIP_REQUIRE_WORKBOOK_READERS=ON \
    -DLYCLIP_BUILD_BENCH=OFF >build/configure-without-pkgconfig.log 2>&1; then
  cat build/configure-without-pkgconfig.log
  readers="LOST without pkg-config"
fi
cd build

status=0
rm -f Testing/Temporary/LastTestsFailed.log
ctest --output-on-failure --no-tests=error -j2 "$@" || status=$?

flaky=()
failed=()
if [ "$status" -ne 0 ] && [ -f Testing/Temporary/LastTestsFailed.log ]; then
  mapfile -t first_failures < <(cut -d: -f2- Testing/Temporary/LastTestsFailed.log)
  desktop=" $(ctest -N -L desktop | sed -n 's/^ *Test *#[0-9]*: //p' | tr '\n' ' ') "
  for suite in "${first_failures[@]}"; do
    if [[ "$desktop" == *" $suite "* ]]; then
      echo "== running desktop suite $suite once more"
      if ctest --output-on-failure -R "^${suite}\$"; then
        flaky+=("$suite")
        continue
      fi
    fi
    failed+=("$suite")
  done
  status=$(( ${#failed[@]} > 0 ? 1 : 0 ))
fi

sanitizers="not run (ctest arguments given)"
if [ $# -eq 0 ]; then
  cd ..
  if ./scripts/test-sanitizers.sh; then
    sanitizers="clean"
  else
    sanitizers="FAILED"
    status=1
  fi
fi

for suite in "${flaky[@]}"; do echo "FLAKY: $suite"; done
if [ "$formatting" != "clean" ]; then status=1; fi
if [ "$readers" != "found" ]; then status=1; fi
echo "summary: ${#failed[@]} failed, ${#flaky[@]} flaky (passed only when run again); sanitizers and fuzzing: $sanitizers; formatting: $formatting; workbook readers: $readers"
for suite in "${failed[@]}"; do echo "FAILED: $suite"; done
exit "$status"
