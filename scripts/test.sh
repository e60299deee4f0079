#!/bin/sh
# Runs every test: native unit tests and desktop end-to-end tests (ctest),
# the Qt-free code cross-built for Windows under Wine, then the page tests
# (npm test) against the fake school server.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset test >/dev/null
cmake --build --preset test
ctest --preset test -j"$(nproc)"
./scripts/test-windows.sh
if [ -f package.json ]; then
  npm test
fi
