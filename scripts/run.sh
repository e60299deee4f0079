#!/bin/sh
# Builds the client with its release settings and starts it on the current
# display (DISPLAY must be set; tests/e2e/rig.sh makes a private one).
#
# TESSLY_SERVER_BASE=https://… names the school server; the build takes it
# at configure time. Without it the client talks to a demo school server on
# this machine (tests/fake-server with its demo data set), which ends with
# the client. The demo keeps one port while that is free, so a second start
# neither reconfigures nor rebuilds.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh

demo_pid=""
stop_demo() {
  if [ -n "$demo_pid" ]; then
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
    demo_pid=""
  fi
}

base=${TESSLY_SERVER_BASE:-}
if [ -z "$base" ]; then
  log=$(mktemp)
  trap 'stop_demo; rm -f "$log"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  node tests/fake-server/server.mjs --demo >"$log" 2>&1 &
  demo_pid=$!
  i=0
  until base=$(sed -n 's/^fake-server listening on \(http:[^ ]*\).*/\1/p' "$log") && [ -n "$base" ]; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 "$demo_pid" 2>/dev/null; then
      cat "$log" >&2
      echo "run: the demo school server did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "run: demo school server on $base (demo class code 246810); it ends with the client"
fi

# Configured already for this server: the build re-runs CMake by itself
# when the build files change.
if ! grep -qxF "TESSLY_SERVER_BASE:STRING=$base" build/default/CMakeCache.txt 2>/dev/null; then
  cmake --preset default -DTESSLY_SERVER_BASE="$base" >/dev/null
fi
# The client alone, not the unit tests.
cmake --build --preset default --target qvl-desktop
# The web engine's sandbox refuses to start as root; only then is it off.
if [ "$(id -u)" = 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
if [ -z "$demo_pid" ]; then
  exec ./build/default/qvl-desktop "$@"
fi
./build/default/qvl-desktop "$@" || status=$?
exit "${status:-0}"
