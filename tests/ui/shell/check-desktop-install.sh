#!/bin/sh
# Installs the launcher and the icon into a scratch prefix and checks what a desktop reads of them.
set -eu
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --component desktop >/dev/null
entry="$prefix/share/applications/zarvo-client.desktop"
icon="$prefix/share/icons/hicolor/scalable/apps/zarvo-client.svg"
fail() { echo "$1" >&2; exit 1; }
[ -f "$entry" ] || fail "no launcher at $entry"
[ -f "$icon" ] || fail "no icon at $icon"
head -n 1 "$entry" | grep -qx '\[Desktop Entry\]' || fail "the launcher does not start with its group"
grep -qx 'Type=Application' "$entry" || fail "not an application launcher"
grep -qx 'Icon=zarvo-client' "$entry" || fail "the launcher names another icon"
grep -qx 'MimeType=x-scheme-handler/tessarivane;' "$entry" || fail "the URL scheme is not claimed"
grep -Eqx 'Exec=/.*/bin/ZarvoClient %u' "$entry" || fail "the launcher does not pass the URL to the client"
grep -q '<svg' "$icon" || fail "the icon is no SVG"
