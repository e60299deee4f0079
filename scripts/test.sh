#!/bin/sh
# Runs every test: native unit tests and desktop end-to-end tests (ctest),
# the same again on a build with AddressSanitizer and UndefinedBehaviorSanitizer,
# the Qt-free code cross-built for Windows under Wine, then the page tests
# (lint, node unit tests, Playwright) against the fake school server.
# Every step runs even when an earlier one fails, so one run shows every
# failure; the run then ends non-zero and names the failed steps.
set -u
cd "$(dirname "$0")/.."
./scripts/setup.sh || { echo "test.sh: the set-up failed; nothing was tested" >&2; exit 1; }

passed=0
failed=0
failed_steps=""
step() {
  name=$1
  shift
  echo "==> $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failed_steps="$failed_steps
  $name"
    echo "==> $name: FAILED" >&2
  fi
}
native() {
  cmake --preset test >/dev/null && cmake --build --preset test && ctest --preset test -j"$(nproc)"
}

step "native and e2e tests (ctest)" native
step "sanitizer build: native and e2e tests (ASan, UBSan)" ./scripts/test-sanitizers.sh
step "Windows tests (Wine)" ./scripts/test-windows.sh
if [ -f package.json ]; then
  step "lint" npm run lint
  step "node unit tests" npm run test:unit
  step "page tests (Playwright)" npm run test:pages
fi

if [ "$failed" -gt 0 ]; then
  echo "test.sh: failed steps:$failed_steps" >&2
fi
echo "steps: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
