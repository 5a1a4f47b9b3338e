#!/bin/sh
# Runs every fuzz target (tests/*/fuzz) for longer than CI does, by hand:
#   scripts/fuzz-long.sh [SECONDS_PER_TARGET [TARGET...]]     (default 600 seconds, all targets)
# Builds the targets with clang (ASan + UBSan) into build-fuzz/ beside a normal build tree in
# build/ (configure and build that first: the seeds use its guest programs), runs PSX_FUZZ_PARALLEL
# targets at a time (default 2) and prints each one's executions and result. Inputs that
# crash are left as build-fuzz/run_NAME/crash-*; the grown corpus stays in run_NAME/corpus.
set -eu
cd "$(dirname "$0")/.."
SRC=$(pwd)
SECS=${1:-600}
[ $# -gt 0 ] && shift
WORK=$SRC/build-fuzz
[ -d build ] || { echo "fuzz-long: build the tree in build/ first" >&2; exit 2; }
sh tests/fuzz/run_fuzz.sh build "$SRC" "$WORK" "$SRC/build"
TARGETS=${*:-$(sh tests/fuzz/run_fuzz.sh list "$SRC")}
PAR=${PSX_FUZZ_PARALLEL:-2}
status=0
run_one() {
  if PSX_FUZZ_SECONDS=$SECS sh tests/fuzz/run_fuzz.sh run "$SRC" "$WORK" "$1" > "$WORK/$1.log" 2>&1; then
    r=ok
  else
    r=FAILED
  fi
  echo "fuzz-long: $1: $r, $(grep -o 'number_of_executed_units: [0-9]*' "$WORK/$1.log" | tail -1 | cut -d' ' -f2) executions in ${SECS} s (log $WORK/$1.log)"
  [ "$r" = ok ]
}
n=0
pids=""
for t in $TARGETS; do
  run_one "$t" &
  pids="$pids $!"
  n=$((n + 1))
  if [ "$n" -ge "$PAR" ]; then
    for p in $pids; do wait "$p" || status=1; done
    pids=""
    n=0
  fi
done
for p in $pids; do wait "$p" || status=1; done
exit $status
