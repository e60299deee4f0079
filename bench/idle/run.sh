#!/bin/sh
# Idle bench: the bound board left showing, the client against Debian's
# Chromium showing the same page in an app window at the same time. Prints
# CPU per process and thread, page-command round trips and the renderer's
# memory over 10 minutes (BENCH_LONG=1: 60); the ratios come last. Run as root
# (the page frame numbers in /proc/PID/pagemap).
set -eu
cd "$(dirname "$0")/../.."
./scripts/setup.sh
cmake --preset test >/dev/null
cmake --build --preset test --target qvl-desktop bench_bare_view >/dev/null
exec python3 bench/idle/bench_idle.py ./build/test/qvl-desktop ./build/test/bench/idle/bench_bare_view "$@"
