#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh --tests
./scripts/build.sh
cd build
ctest --output-on-failure --no-tests=error -j2 "$@"
