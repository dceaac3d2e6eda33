#!/usr/bin/env bash
# Builds everything and runs every test: host unit tests, interface tests, shell and end-to-end
# tests (those needing a display start their own Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
mkdir -p test-output
ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)" "$@"
