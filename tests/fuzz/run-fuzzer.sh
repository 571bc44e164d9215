#!/usr/bin/env bash
# Runs one fuzz target: first every input in regressions/<target>/ once (each once crashed or
# hung), then the fuzzer for SECONDS from the committed seeds in corpus/<target>/. New inputs
# go to WORK/<target>/, never into the committed folders. Prints the executions done.
#   run-fuzzer.sh FUZZER SOURCE_DIR WORK SECONDS [TIMEOUT]
# TIMEOUT: seconds one input may take before it counts as a hang (10 by default).
set -euo pipefail
fuzzer=$1 src=$2 work=$3 seconds=$4 timeout=${5:-10}
name=$(basename "$fuzzer")
mkdir -p "$work/$name" "$work/$name-crashes"
common=(-timeout="$timeout" -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=262144
        "-artifact_prefix=$work/$name-crashes/")
if compgen -G "$src/regressions/$name/*" >/dev/null; then
  "$fuzzer" "${common[@]}" "$src/regressions/$name"/*
fi
status=0
"$fuzzer" "${common[@]}" -max_total_time="$seconds" -print_final_stats=1 \
  "$work/$name" "$src/corpus/$name" >"$work/$name.log" 2>&1 || status=$?
grep -E "^(Done [0-9]+ runs|stat::number_of_executed_units|stat::peak_rss_mb)" "$work/$name.log" || true
if [ "$status" -ne 0 ]; then
  echo "fuzzer $name failed (exit $status); its input is in $work/$name-crashes/; log: $work/$name.log" >&2
  tail -60 "$work/$name.log" >&2
fi
exit "$status"
