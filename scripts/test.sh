#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh --tests
./scripts/build.sh
cd build
# Desktop end-to-end suites depend on focus timing; a suite that fails is run again (at
# most three runs) before it counts as failed.
ctest --output-on-failure --no-tests=error -j2 --repeat until-pass:3 "$@"
