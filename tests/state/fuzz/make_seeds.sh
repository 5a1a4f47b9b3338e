#!/bin/sh
# Seeds of the savestate target: states of the machine, written by the target itself (run from
# the fuzz work folder).
#   make_seeds.sh SOURCE_DIR SEEDS_DIR
set -eu
PSX_FUZZ_WRITE_SEEDS="$2/savestate" ./bin/savestate_fuzz >/dev/null
