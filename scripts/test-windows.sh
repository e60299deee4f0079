#!/bin/sh
# Cross-builds the Qt-free code for Windows (preset windows-core) and runs its
# unit tests under Wine, headless, in a throw-away Wine prefix.
set -eu
cd "$(dirname "$0")/.."
cmake --preset windows-core >/dev/null
cmake --build --preset windows-core

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tessly-wine-XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Debian keeps the 64-bit loader and server outside PATH.
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
[ -x "$wine" ] || wine=$(command -v wine64)
[ -x "$server" ] || server=$(command -v wineserver)
cleanup() {
  "$server" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT INT TERM
# One server for the whole run and the prefix made once: a cold start costs
# seconds, a warm one a fraction of that.
"$server" -p
"$wine" wineboot -i >/dev/null 2>&1
ctest --preset windows-core -j"$(nproc)"
