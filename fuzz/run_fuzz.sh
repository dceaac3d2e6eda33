#!/usr/bin/env bash
# Runs one fuzz target for a bounded time: run_fuzz.sh <target> <seeds> <work corpus>
# <artifact prefix> <seconds> [libFuzzer options...]; KOLVANE_FUZZ_SECONDS in the environment
# overrides the seconds (scripts/fuzz.sh). New inputs go to the work corpus, never to the
# committed seeds; a finding exits non-zero and leaves its input under the artifact prefix.
set -euo pipefail
target=$1 seeds=$2 work=$3 artifacts=$4 seconds=${KOLVANE_FUZZ_SECONDS:-$5}
shift 5
mkdir -p "$work" "$(dirname "$artifacts")"
# libFuzzer stops itself after the time; the outer bound is for a target that stops answering.
exec timeout --kill-after=10 $((seconds + 120)) "$target" -max_total_time="$seconds" -timeout=30 \
  -print_final_stats=1 -artifact_prefix="$artifacts" "$@" "$work" "$seeds"
