#!/bin/sh
# Builds the client with its release settings and starts it on the current
# display (DISPLAY must be set; tests/e2e/rig.sh makes a private one).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
# The web engine's sandbox refuses to start as root; only then is it off.
if [ "$(id -u)" = 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec ./build/default/qvl-desktop "$@"
