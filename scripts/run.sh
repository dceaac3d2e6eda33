#!/usr/bin/env bash
# Builds everything and starts the program. Unless KOLVANE_CHAT_SERVER_URL names a chat server,
# the local stand-in (tests/server) runs beside it on port 3000 and stops when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# kolvane:// links open the program (a second start hands them to the running one).
bash scripts/install_desktop_entry.sh
if [ -z "${KOLVANE_CHAT_SERVER_URL:-}" ]; then
  port=${KOLVANE_STAND_IN_PORT:-3000}
  base="http://localhost:$port"
  node tests/server/main.js --port "$port" &
  stand_in=$!
  trap 'kill "$stand_in" 2>/dev/null || true' EXIT
  trap 'exit 130' INT TERM
  export KOLVANE_CHAT_SERVER_URL="$base"
  export KOLVANE_GOOGLE_AUTHORIZE_URL="$base/o/oauth2/v2/auth"
  export KOLVANE_GOOGLE_ACCOUNTS_URL="$base"
  export KOLVANE_SIGN_IN_REDIRECT_URL="$base/login"
  # Drive (API, image host, download page) is the stand-in's too.
  export KOLVANE_GOOGLE_API_URL="$base" KOLVANE_DRIVE_IMAGE_URL="$base"
  export KOLVANE_DRIVE_WEB_URL="$base" KOLVANE_DRIVE_CONTENT_URL="$base"
  # So are the generated avatars of the remove-friend dialog.
  export KOLVANE_AVATAR_SERVICE_URL="$base"
fi
build/kolvane "$@"
