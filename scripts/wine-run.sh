#!/bin/sh
# Runs a Windows program under wine64 without wine's debug output; CTest's cross-compiling
# emulator for the Windows build.
#   wine-run.sh program.exe [arguments...]   run in $PSX_WINEPREFIX, or else in a throw-away prefix
#   wine-run.sh --make-prefix DIR            (re)creates DIR as a fresh prefix and starts it up
#   wine-run.sh --hold-prefix DIR            keeps DIR's wine server and services running until
#                                            --drop-prefix, so that each run skips their start-up
#   wine-run.sh --drop-prefix DIR            stops DIR's wine server and removes DIR
set -u
WINE=$(command -v wine64 || ls /usr/lib/wine/wine64 2>/dev/null || command -v wine-stable) || {
  echo "wine-run.sh: wine64 not found (scripts/setup-debian.sh installs it)" >&2; exit 127; }
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
# No crash debugger either: a crashing test ends at once with its status.
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# No display (nothing the tests run opens a window), unless PSX_WINE_DISPLAY=1 asks for the
# caller's (a virtual one, for the dialog tests).
[ "${PSX_WINE_DISPLAY:-0}" = "1" ] || unset DISPLAY
unset WAYLAND_DISPLAY

make_prefix() {
  rm -rf "$1" && mkdir -p "$1" || return 1
  WINEPREFIX=$(cd "$1" && pwd) "$WINE" wineboot -i >/dev/null 2>&1
  WINEPREFIX=$(cd "$1" && pwd) "$WINESERVER" -w 2>/dev/null
  [ -f "$1/system.reg" ]
}
# The services start with no handles of the caller's: a run's pipes close when the run ends.
hold_prefix() {
  [ -f "$1/system.reg" ] || return 1
  WINEPREFIX=$(cd "$1" && pwd) "$WINESERVER" -p </dev/null >/dev/null 2>&1
  WINEPREFIX=$(cd "$1" && pwd) "$WINE" wineboot </dev/null >/dev/null 2>&1
}
drop_prefix() {
  [ -d "$1" ] || return 0
  WINEPREFIX=$(cd "$1" && pwd) "$WINESERVER" -k 2>/dev/null
  rm -rf "$1"
}

case "${1:-}" in
  --make-prefix) make_prefix "$2"; exit $? ;;
  --hold-prefix) hold_prefix "$2"; exit $? ;;
  --drop-prefix) drop_prefix "$2"; exit 0 ;;
esac

if [ -n "${PSX_WINEPREFIX:-}" ] && [ -f "$PSX_WINEPREFIX/system.reg" ]; then
  export WINEPREFIX="$PSX_WINEPREFIX"
  exec "$WINE" "$@"
fi
own=$(mktemp -d "${TMPDIR:-/tmp}/psx-wine.XXXXXX") || exit 125
make_prefix "$own" || { echo "wine-run.sh: could not make a prefix" >&2; rm -rf "$own"; exit 125; }
WINEPREFIX="$own" "$WINE" "$@"
rc=$?
drop_prefix "$own"
exit $rc
