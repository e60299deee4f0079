#!/bin/sh
# Installs everything the build and the tests need, from Debian's archive and
# the committed npm lockfile. Safe to run again: it only installs what is missing.
set -eu
cd "$(dirname "$0")/.."

PKGS="
 build-essential cmake ninja-build pkg-config git
 qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
 qt6-webchannel-dev qt6-declarative-dev libqt6webenginecore6-bin libqt6opengl6-dev libgl-dev libxcb1-dev libxcb-shape0-dev
 qt6-speech-dev qt6-speech-speechd-plugin libqt6texttospeech6
 libbrotli-dev brotli nlohmann-json3-dev googletest libgtest-dev unicode-data
 nodejs chromium fonts-noto-cjk fonts-dejavu-core
 xvfb xauth x11-utils x11-xserver-utils xdotool wmctrl openbox xcompmgr trayer dunst
 dbus dbus-x11 libnotify-bin speech-dispatcher speech-dispatcher-espeak-ng espeak-ng
 psmisc procps python3 python3-gi poppler-utils python3-fonttools python3-brotli
 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine64
"

missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
# A machine that already has its own Node.js does not need Debian's.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  missing=$(echo "$missing" | tr ' ' '\n' | grep -v -x nodejs | tr '\n' ' ')
elif ! echo "$missing" | grep -qw npm; then
  missing="$missing npm"
fi

if [ -n "$(echo "$missing" | tr -d ' ')" ]; then
  [ "$(id -u)" = 0 ] || { echo "setup: run as root to install:$missing" >&2; exit 1; }
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
fi

# Page-test packages: exactly what the lockfile says, never a browser download.
if [ -f package-lock.json ]; then
  stamp=node_modules/.lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
    cp package-lock.json "$stamp"
  fi
fi
