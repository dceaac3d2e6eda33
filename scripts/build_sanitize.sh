#!/usr/bin/env bash
# Builds the checking build into build-sanitize/: the host core and its unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets of fuzz/ (clang).
set -euo pipefail
cd "$(dirname "$0")/.."
werror=OFF; [ "${CI:-}" = "true" ] && werror=ON
CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DKOLVANE_WERROR=$werror \
  -DKOLVANE_SANITIZE=address,undefined -DKOLVANE_FUZZ=ON >/dev/null
cmake --build build-sanitize -j "$(nproc)"
