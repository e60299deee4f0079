#!/bin/sh
# Builds the client with AddressSanitizer and UndefinedBehaviorSanitizer
# (preset asan, with the end-to-end test pages) and runs the native and the
# end-to-end tests on it. Any sanitizer report fails the run, whichever test
# drove the client: reports go to files, because a test can pass while the
# client it drove aborts on its way out.
set -eu
cd "$(dirname "$0")/.."
cmake --preset asan >/dev/null
cmake --build --preset asan

reports=$(pwd)/build/asan/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
# Not looked for: leaks (Qt and the web engine keep theirs until the process
# ends) and the mismatched delete that Qt WebEngine's own code makes when the
# client quits.
export ASAN_OPTIONS="detect_leaks=0:new_delete_type_mismatch=0:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:log_path=$reports/ubsan"
status=0
ctest --preset asan -j"$(nproc)" || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  for f in "$reports"/*; do
    echo "==> sanitizer report $f" >&2
    cat "$f" >&2
  done
  echo "test-sanitizers.sh: $(ls "$reports" | wc -l) sanitizer report(s)" >&2
  status=1
fi
exit "$status"
