#!/usr/bin/env bash
# Runs the fuzz targets for longer than the tests do: scripts/fuzz.sh [seconds] [targets...]
# (600 seconds each and every target by default, two at a time; FUZZ_JOBS sets how many).
# Findings are kept under test-output/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
bash scripts/build_sanitize.sh
filter='^fuzz\.'
[ $# -gt 0 ] && filter="^fuzz\\.($(IFS='|'; echo "$*"))\$"
mkdir -p test-output
KOLVANE_FUZZ_SECONDS=$seconds nice ctest --test-dir build-sanitize -R "$filter" \
  -j "${FUZZ_JOBS:-2}" --output-on-failure
