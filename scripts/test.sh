#!/bin/sh
# Builds everything and runs the whole test suite, then the Windows cross-build's tests under wine,
# then the unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer in a separate
# build tree.
set -eu
cd "$(dirname "$0")/.."
# scripts/setup-debian.sh installs every tool the tests use: a test that would skip for a
# missing one fails instead.
export PSX_REQUIRE_TOOLS=1
JOBS=$(nproc 2>/dev/null || echo 4)
# Line tables only (-g1): every main-tree test program links the whole runtime (the sanitized
# tree's share it as one library), and full debug information would multiply the trees' size;
# line tables keep backtraces and sanitizer reports readable at a fraction of that.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build build -j "$JOBS"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600
# The Windows cross-build (mingw-w64): the runtime, the headless runner and a set of unit tests,
# built on this tree's translated guest code and run under wine64. PSX_SKIP_WINDOWS=1 leaves it out.
if [ "${PSX_SKIP_WINDOWS:-0}" != "1" ]; then
  cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DPSX_LINUX_BUILD_DIR=build \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  cmake --build build-win -j "$JOBS"
  # A program that wine fails to start (no output at all, seen once in many runs while a dozen
  # start at once in one prefix) gets one more try; a test that runs and fails fails both times.
  ctest --test-dir build-win --output-on-failure -j "$JOBS" --timeout 600 --repeat until-pass:2
fi
if [ "${PSX_SKIP_SANITIZE:-0}" != "1" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPSX_SANITIZE=ON -DPSX_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS_DEBUG="-g1" -DCMAKE_CXX_FLAGS_DEBUG="-g1"
  cmake --build build-asan -j "$JOBS"
  # Tests labelled "no-asan" escape through longjmp or spawn child toolchains; they run in the main tree only.
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 900 -LE no-asan
fi
