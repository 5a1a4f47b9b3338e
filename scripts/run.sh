#!/bin/sh
# Sets up a fresh Debian 12 machine, builds the system and runs psxvarnok-game on the demo disc:
# windowed when a display is present, headless otherwise (--headless forces headless). Extra
# arguments go to the program. Ctrl+C (SIGINT) or SIGTERM ends a run with status 0; closing the
# window ends a windowed run.
set -eu
cd "$(dirname "$0")/.."
MODE=headless
WHY="no display"
if [ "${1:-}" = "--headless" ]; then
  shift
  WHY="--headless given"
elif [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  MODE=windowed
fi
if [ "$MODE" = windowed ]; then
  echo "run.sh: display found: running windowed"
elif [ "$WHY" = "no display" ]; then
  echo "run.sh: no display: running headless (stop it with Ctrl+C or SIGTERM)"
else
  echo "run.sh: running headless as asked (stop it with Ctrl+C or SIGTERM)"
fi
./scripts/setup-debian.sh
JOBS=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS" --target psxvarnok-game
GAME=build/guest/demo/psx_demo_game.toml
DISC=build/guest/demo/psx_demo/psx_demo.cue
if [ "$MODE" = windowed ]; then
  exec ./build/host/psxvarnok-game --game "$GAME" --disc "$DISC" --no-launcher "$@"
fi
exec ./build/host/psxvarnok-game --headless --game "$GAME" --disc "$DISC" "$@"
