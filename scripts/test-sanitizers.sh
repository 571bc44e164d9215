#!/usr/bin/env bash
# The second half of the test command (scripts/test.sh runs it after the normal build):
#   1. the unit suites again, built with clang under AddressSanitizer + UndefinedBehavior-
#      Sanitizer (build-asan/), then every fuzz target for a bounded time from its seeds;
#   2. the suites that run the program's worker threads (list blocks, search index, database
#      check, sync, the mail-merge dialog's workbook reading) under ThreadSanitizer
#      (build-tsan/).
# Suppressions (tests/sanitizers/) name third-party code only, each with its reason.
# Extra arguments: --no-tsan, --no-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
tsan=1 fuzz=1
for a in "$@"; do
  case "$a" in
    --no-tsan) tsan=0 ;;
    --no-fuzz) fuzz=0 ;;
    *) echo "unknown argument: $a" >&2; exit 2 ;;
  esac
done

configure() {
  local dir=$1; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLYCLIP_BUILD_BENCH=OFF "$@"
  else
    cmake -S . -B "$dir" "$@" >/dev/null
  fi
}
# Names of the CTest entries with a label (they are also the targets' names).
suites() { (cd "$1" && ctest -N -L "$2" | sed -n 's/^ *Test *#[0-9]*: //p'); }

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/sanitizers/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: unit suites"
configure build-asan -DLYCLIP_SANITIZE=address,undefined -DLYCLIP_FUZZ=ON
mapfile -t units < <(suites build-asan unit)
mapfile -t fuzzers < <(suites build-asan fuzz)
targets=(lyclip "${units[@]}")
[ "$fuzz" = 1 ] && targets+=("${fuzzers[@]}")
cmake --build build-asan --target "${targets[@]}"
(cd build-asan && ctest --output-on-failure --no-tests=error -j2 -L unit)

if [ "$fuzz" = 1 ]; then
  echo "== fuzz targets"
  status=0
  (cd build-asan && ctest --no-tests=error -j2 -L fuzz -V >Testing/fuzz.log 2>&1) || status=$?
  # Each target's executions, then the summary; the whole output on failure.
  grep -E "^[0-9]+: (Done [0-9]+ runs|stat::number_of_executed_units)|Test +#[0-9]+: fuzz_|tests passed" \
    build-asan/Testing/fuzz.log || true
  if [ "$status" -ne 0 ]; then
    cat build-asan/Testing/fuzz.log
    exit "$status"
  fi
fi

if [ "$tsan" = 1 ]; then
  echo "== ThreadSanitizer: worker threads"
  threaded=(tst_list_model tst_history_store tst_window tst_manual_sync tst_mail_merge_dialog)
  configure build-tsan -DLYCLIP_SANITIZE=thread
  cmake --build build-tsan --target lyclip "${threaded[@]}"
  (cd build-tsan && ctest --output-on-failure --no-tests=error -j2 -R "^($(IFS='|'; echo "${threaded[*]}"))\$")
fi
echo "sanitizer runs clean"
