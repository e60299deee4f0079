#!/bin/sh
# Builds the release bench and prints its figures; the last line is the ratio
# ours / brotli CLI for decoding the whole page set.
set -eu
cd "$(dirname "$0")/../.."
cmake --preset default >/dev/null
cmake --build --preset default --target bench_assets >/dev/null
exec ./build/default/bench/assets/bench_assets
