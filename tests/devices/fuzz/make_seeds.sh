#!/bin/sh
# Seeds of the memory-card target, written by the target itself (run from the fuzz work folder).
#   make_seeds.sh SOURCE_DIR SEEDS_DIR
set -eu
PSX_FUZZ_WRITE_SEEDS="$2/memcard" ./bin/memcard_fuzz >/dev/null 2>&1
