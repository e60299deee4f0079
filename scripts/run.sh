#!/bin/sh
# Builds the client with its release settings and starts it.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
exec ./build/default/qvl-desktop "$@"
