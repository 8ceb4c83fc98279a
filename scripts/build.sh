#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh [--sanitize|--tsan|--fuzz] [extra cmake -D options...]
# Build folders: build/ (normal), build-asan/ (sanitizers), build-tsan/ (thread
# sanitizer, for the code that runs on worker threads), build-fuzz/ (libFuzzer,
# clang).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
echo "==> Checking the packages the build needs" >&2
bash scripts/install-deps.sh

# Line tables only (-g1): stack traces keep file and line, and the build takes
# a fifth less time than with full debug information. The sanitizer build is
# optimised lightly (-O1), as the sanitizers recommend: half the compile time
# of -O2 and still fast tests.
dir=build; extra=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
case "${1:-}" in
  --sanitize) dir=build-asan; extra=(-DZEV_SANITIZE=ON -DZEV_BUILD_BENCH=OFF
                                     -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
                                     -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"); shift ;;
  --tsan) dir=build-tsan; extra=(-DZEV_SANITIZE_THREAD=ON -DZEV_BUILD_BENCH=OFF
                                 -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
                                 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"); shift ;;
  --fuzz) dir=build-fuzz; extra=(-DZEV_FUZZ=ON -DZEV_BUILD_TESTS=OFF -DZEV_BUILD_BENCH=OFF
                                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++); shift ;;
esac
jobs=${ZEV_JOBS:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}
step() { echo "==> $*" >&2; }

# A build folder configured for another source folder (the tree was copied
# or moved) cannot be reused: CMake refuses it. Its cache goes, and the
# folder is configured again for this tree; compiled objects are rebuilt.
if [ -f "$dir/CMakeCache.txt" ]; then
  cached=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt")
  here=$(pwd -P)
  there=$(cd "$cached" 2>/dev/null && pwd -P || echo "$cached")
  if [ -n "$cached" ] && [ "$there" != "$here" ]; then
    step "$dir/ belongs to the source folder $cached: configuring it again for $here"
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
fi

step "Configuring in $dir/"
mkdir -p "$dir"
if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_INSTALL_PREFIX="$root/$dir/install" "${extra[@]}" "$@" \
     >"$dir/configure.log" 2>&1; then
  cat "$dir/configure.log" >&2
  step "Configuring failed (the log above is kept in $dir/configure.log)"
  exit 1
fi
step "Building in $dir/ with $jobs jobs (the first build takes a few minutes)"
NINJA_STATUS=${NINJA_STATUS:-"[%f/%t %p] "} cmake --build "$dir" -j "$jobs"
step "Build finished"
