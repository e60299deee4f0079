#!/bin/sh
# Desktop bench: the client against Debian's Chromium showing the same pages as
# app windows, side by side in one run on the test rig. Prints the cold-start
# and memory (distinct physical pages of the whole process tree, four windows
# shown on both sides) figures; the last two lines are the ratios client /
# Chromium. Run as root (the page frame numbers in /proc/PID/pagemap).
set -eu
cd "$(dirname "$0")/../.."
./scripts/setup.sh
cmake --preset test >/dev/null
cmake --build --preset test --target qvl-desktop >/dev/null
exec python3 bench/desktop/bench_desktop.py ./build/test/qvl-desktop "$@"
