#!/usr/bin/env bash
# Installs what is needed, builds and runs every test.
# --sanitize: the same with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ "${1:-}" = "--sanitize" ]; then
  scripts/build.sh build-sanitize -DKAVRINO_SANITIZE=ON
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" --timeout 600
else
  scripts/build.sh build
  ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
fi
