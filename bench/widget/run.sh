#!/bin/sh
# Widget bench: CPU of the client's whole process tree with the bound widget
# shown, against Debian's Chromium showing the same page in an app window,
# side by side in one run on the test rig. The last lines are the ratios
# client / Chromium.
set -eu
cd "$(dirname "$0")/../.."
./scripts/setup.sh
cmake --preset test >/dev/null
cmake --build --preset test --target qvl-desktop >/dev/null
exec python3 bench/widget/bench_widget.py ./build/test/qvl-desktop "$@"
