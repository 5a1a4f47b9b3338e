#!/bin/sh
# Builds the disc fuzz targets with clang's libFuzzer (ASan + UBSan) and runs each for a
# bounded time on seeds made here: cue sheets and small chdman CHDs.
#   run_fuzz.sh SOURCE_DIR WORK_DIR      (PSX_FUZZ_SECONDS per target, default 20)
set -eu
SRC=$1
WORK=$2
SECS=${PSX_FUZZ_SECONDS:-20}
CXX=${PSX_FUZZ_CXX:-clang++}
mkdir -p "$WORK"
cd "$WORK"

SOURCES="$(ls "$SRC"/cdrom/*.cpp "$SRC"/cdrom/chd/*.cpp | grep -v '/cdrom_[^/]*\.cpp$') $SRC/mods/mod_disc_seam.cpp"
FLAGS="-std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -I$SRC"
LIBS="-lz -llzma -lzstd -lFLAC"
# The reader's objects once, in parallel; each target links them with libFuzzer's main.
rm -rf obj && mkdir obj
i=0
for s in $SOURCES; do
  i=$((i + 1))
  # shellcheck disable=SC2086
  "$CXX" $FLAGS -fsanitize=fuzzer-no-link -c "$s" -o "obj/$i.o" &
done
wait
[ "$(ls obj | wc -l)" -eq "$i" ] || { echo "run_fuzz: compile failed" >&2; exit 1; }
for t in cue chd; do
  # shellcheck disable=SC2086
  "$CXX" $FLAGS -fsanitize=fuzzer "$SRC/tests/cdrom/fuzz/${t}_fuzz.cpp" obj/*.o $LIBS -o "${t}_fuzz"
done

rm -rf seeds_cue seeds_chd corpus_cue corpus_chd make cue_work_* chd_work_*
mkdir -p seeds_cue seeds_chd corpus_cue corpus_chd make
printf 'FILE "a.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\nFILE "b.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:05\n' > seeds_cue/two
printf 'file a.bin binary\r\ntrack 1 mode1/2352\r\nindex 1 0:0:0\r\nREM FILE "x"\r\nfile "B.BIN" WAVE\r\n' > seeds_cue/lower
printf 'FILE "sub\\\\A.BIN" BINARY\nTRACK 01 AUDIO\nPREGAP 00:02:00\nINDEX 00 00:00:00\nINDEX 01 99:59:74\n' > seeds_cue/odd

python3 - make <<'PY'
import sys, os
d = sys.argv[1]
data = bytearray()
for i in range(72):
    sector = bytearray(2352)
    sector[0:12] = b'\x00' + b'\xff' * 10 + b'\x00'
    for j in range(16, 2352):
        sector[j] = (i * 31 + j * (i % 5 + 1)) & 0xff
    sector[15] = 2
    data += sector
open(os.path.join(d, 'd.bin'), 'wb').write(data)
open(os.path.join(d, 'd.cue'), 'w').write('FILE "d.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
audio = bytes((k * 7) & 0xff for k in range(2352 * 40))
open(os.path.join(d, 'a.bin'), 'wb').write(audio)
open(os.path.join(d, 'm.cue'), 'w').write('FILE "d.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
                                          'FILE "a.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:10\n')
PY
for c in cdzl cdlz cdfl huff flac; do
  chdman createcd -f -i make/d.cue -o "seeds_chd/d_$c.chd" -c "$c" >/dev/null 2>&1
  chdman createcd -f -i make/m.cue -o "seeds_chd/m_$c.chd" -c "$c" >/dev/null 2>&1
done
chdman createcd -f -i make/d.cue -o seeds_chd/d_none.chd -c none >/dev/null 2>&1

for t in cue chd; do
  "./${t}_fuzz" -max_total_time="$SECS" -rss_limit_mb=2048 -malloc_limit_mb=256 -timeout=10 \
    -print_final_stats=1 "corpus_$t" "seeds_$t"
done
rm -rf cue_work_* chd_work_*
