#!/bin/sh
# xvfb-test.sh [-a] [-s "SERVER ARGS"] COMMAND [ARG...]
# Runs COMMAND on a virtual X display of its own and exits with COMMAND's status.
#
# The display tests run side by side. Picking a free display number from outside the server
# (the lock files in /tmp) races: two runs can choose the same number, and a server that is still
# shutting down can unlink the socket of the one that took its number after it. Here the server
# picks its number itself (-displayfd) and only settles on a number whose sockets it bound in
# full, then writes it back. -a is accepted and ignored (every run gets a free number). The server
# does not reset when its last client leaves (-noreset): a test whose first program closed its
# connection could otherwise find the server resetting when its next program connects, and be
# refused.
set -u

server_args="-screen 0 1280x1024x24"
while [ $# -gt 0 ]; do
  case "$1" in
    -a) shift ;;
    -s) [ $# -ge 2 ] || { echo "xvfb-test: -s needs the server arguments" >&2; exit 2; }
        server_args="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "xvfb-test: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: xvfb-test.sh [-a] [-s \"SERVER ARGS\"] COMMAND [ARG...]" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/psx-xvfb.XXXXXX") || exit 1
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# One cookie: the server reads it from its file at start (the display number in that entry does
# not matter to the server); the client's file gets it under the number the server chose.
cookie=$(mcookie) || exit 1
xauth -q -f "$dir/server.auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null || exit 1

mkfifo "$dir/number" || exit 1
# shellcheck disable=SC2086  # the server arguments are words, as with xvfb-run -s
Xvfb -displayfd 3 -nopn -noreset -nolisten tcp -auth "$dir/server.auth" $server_args 3>"$dir/number" \
  >"$dir/server.log" 2>&1 &
server_pid=$!
number=
read -r number <"$dir/number"
case "$number" in
  ''|*[!0-9]*)
    echo "xvfb-test: the X server did not start:" >&2
    cat "$dir/server.log" >&2
    exit 1 ;;
esac

xauth -q -f "$dir/client.auth" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null || exit 1
DISPLAY=":$number" XAUTHORITY="$dir/client.auth" "$@"
status=$?
exit "$status"
