#!/usr/bin/env bash
# Installs the launcher entry that makes build/kolvane the handler of kolvane:// links, with its
# icon, for the current user. Safe to run again: it rewrites the same files.
set -euo pipefail
cd "$(dirname "$0")/.."
exe="$(pwd)/build/kolvane"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
icons="$data/icons/hicolor/128x128/apps"
mkdir -p "$apps" "$icons"
cp icons/128x128.png "$icons/kolvane.png"

# Exec takes the path bare unless it holds a character the entry format reserves: then in double
# quotes, those escaped. Bare where possible, since xdg-open without a desktop (its generic mode)
# does not unquote.
case "$exe" in
  *[[:space:]\"\'\\\>\<~\|\&\;\$\*\?#\(\)\`=%]*)
    quoted="\"$(printf '%s' "$exe" | sed -e 's/[\\"`$]/\\\\&/g' -e 's/%/%%/g')\"" ;;
  *) quoted="$exe" ;;
esac
cat > "$apps/kolvane.desktop.tmp" <<ENTRY
[Desktop Entry]
Type=Application
Name=Kolvane
Comment=Communication app for chatting
Exec=$quoted %u
Icon=kolvane
Terminal=false
Categories=Network;Chat;
MimeType=x-scheme-handler/kolvane;
ENTRY
mv "$apps/kolvane.desktop.tmp" "$apps/kolvane.desktop"

if command -v update-desktop-database > /dev/null; then
  update-desktop-database "$apps" > /dev/null 2>&1 || true
fi
if command -v xdg-mime > /dev/null; then
  xdg-mime default kolvane.desktop x-scheme-handler/kolvane > /dev/null 2>&1 || true
fi
