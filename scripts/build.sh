#!/usr/bin/env bash
# Builds the interface (ui/dist) and the host; the program ends up at build/kolvane.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
if [ -f ui/package.json ]; then
  (cd ui && npm run --silent build)
fi
werror=OFF; [ "${CI:-}" = "true" ] && werror=ON
cmake -S . -B build -G Ninja -DKOLVANE_WERROR=$werror >/dev/null
cmake --build build -j "$(nproc)"
