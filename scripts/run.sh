#!/bin/sh
# Sets up a fresh Debian 12 machine, builds the system and runs the main job.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
JOBS=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
exec ./build/host/psx_demo "$@"
