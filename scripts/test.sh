#!/usr/bin/env bash
# Builds everything and runs every test: host unit tests, interface tests, shell and end-to-end
# tests (those needing a display start their own Xvfb), and beside them the checking build's
# unit tests under sanitizers and its fuzz targets (KOLVANE_CHECK_JOBS at once, 2 by default).
# The two runs share the machine's cores: the main run gets what the checks leave, and counts
# each suite's declared PROCESSORS against it, so browsers and programs never outnumber the
# cores. Arguments go to both ctest runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/build_sanitize.sh
mkdir -p test-output
check_jobs=${KOLVANE_CHECK_JOBS:-2}
main_jobs=$(($(nproc) - check_jobs))
[ "$main_jobs" -ge 2 ] || main_jobs=2
ctest --test-dir build-sanitize --output-on-failure --no-tests=ignore \
  -j "$check_jobs" "$@" >test-output/sanitize.log 2>&1 &
checks=$!
status=0
ctest --test-dir build --output-on-failure --no-tests=error -j "$main_jobs" "$@" || status=$?
check_status=0
wait "$checks" || check_status=$?
echo "== The checking build (sanitizers and fuzz targets), test-output/sanitize.log:"
if [ "$check_status" -ne 0 ]; then cat test-output/sanitize.log; else tail -n 3 test-output/sanitize.log; fi
[ "$status" -eq 0 ] && [ "$check_status" -eq 0 ]
