#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite:
# the normal build first, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${ZEV_JOBS:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}

bash scripts/build.sh
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${ZEV_SKIP_SANITIZE:-0}" != 1 ]; then
  bash scripts/build.sh --sanitize
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE bench
fi
