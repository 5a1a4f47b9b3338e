#!/bin/sh
# libFuzzer targets (tests/*/fuzz/*_fuzz.cpp) built with clang, ASan and UBSan against the
# runtime's sources, each with seeds made from the tests' own fixtures.
#   run_fuzz.sh build SOURCE_DIR WORK_DIR BINARY_DIR   objects, targets and seeds
#   run_fuzz.sh run SOURCE_DIR WORK_DIR NAME            one target for PSX_FUZZ_SECONDS (default 10)
#   run_fuzz.sh list SOURCE_DIR                         the target names
# PSX_FUZZ_CXX names the compiler (default clang++), PSX_FUZZ_JOBS the parallel compiles.
set -eu
MODE=$1
SRC=$2
CXX=${PSX_FUZZ_CXX:-clang++}
JOBS=${PSX_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 4)}

targets() {
  for t in "$SRC"/tests/*/fuzz/*_fuzz.cpp; do basename "$t" _fuzz.cpp; done
}

if [ "$MODE" = list ]; then
  targets
  exit 0
fi
WORK=$3
mkdir -p "$WORK"
cd "$WORK"

if [ "$MODE" = run ]; then
  NAME=$4
  SECS=${PSX_FUZZ_SECONDS:-10}
  rm -rf "run_$NAME" && mkdir -p "run_$NAME/corpus"
  cd "run_$NAME"
  # stdout and stderr of the code under test are closed; libFuzzer and the sanitizers keep
  # reporting on their own copy of stderr.
  "../bin/${NAME}_fuzz" -max_total_time="$SECS" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=20 \
    -close_fd_mask=3 -print_final_stats=1 corpus "../seeds/$NAME"
  exit 0
fi

[ "$MODE" = build ] || { echo "run_fuzz: unknown mode $MODE" >&2; exit 2; }
BIN=$4
FLAGS="-std=c++20 -O1 -gline-tables-only -fsanitize=address,undefined -fno-sanitize-recover=undefined -ffp-contract=off -I$SRC -I$BIN/generated $(pkg-config --cflags imgui freetype2)"
LIBS="-lfmt -lz -llzma -lzstd -lFLAC $(pkg-config --libs imgui freetype2) -lSDL2 -lGL -lpthread -ldl"

# The runtime's Linux sources as the top CMakeLists gathers them (without the shard module, the
# Win32 platform files and the Windows stand-ins, as the build leaves them out) and the
# translator's, once each, in parallel; the translator's main is renamed so that its target can
# call it.
rm -rf obj bin seeds && mkdir -p obj bin seeds
(
  cd "$SRC"
  for d in platform core gpu devices cdrom config host overlay shard state mods launcher diagnostics renderers; do
    [ -d "$d" ] && find "$d" \( -name '*.cpp' -o -name '*.c' \) ! -name '*_main.cpp' ! -path 'shard/*' \
      ! -path 'platform/win32/*' ! -path 'platform/net/*_win32.cpp' ! -path 'host/windows/*'
  done
  ls tools/recomp/recomp_*.cpp | grep -v recomp_main.cpp
) > sources.txt
# shellcheck disable=SC2086
export SRC CXX FLAGS
# C sources compile as C (the C standard instead of the C++ one).
xargs -P "$JOBS" -I{} sh -c 'case {} in *.c) F=$(echo "$FLAGS" | sed "s/-std=c++20/-x c -std=gnu11/");; *) F=$FLAGS;; esac;
  "$CXX" $F -w -fsanitize=fuzzer-no-link -c "$SRC/{}" -o "obj/$(echo {} | tr / _).o"' < sources.txt
# shellcheck disable=SC2086
"$CXX" $FLAGS -fsanitize=fuzzer-no-link -Dmain=psx_recomp_main -c "$SRC/tools/recomp/recomp_main.cpp" -o obj/recomp_main.o
[ "$(ls obj | wc -l)" -eq "$(($(wc -l < sources.txt) + 1))" ] || { echo "run_fuzz: compile failed" >&2; exit 1; }
for t in $(targets); do
  # shellcheck disable=SC2086
  "$CXX" $FLAGS -fsanitize=fuzzer "$SRC"/tests/*/fuzz/"${t}"_fuzz.cpp obj/*.o $LIBS -o "bin/${t}_fuzz" &
done
wait
for t in $(targets); do [ -x "bin/${t}_fuzz" ] || { echo "run_fuzz: link of $t failed" >&2; exit 1; }; done

# Seeds, from the tests' own fixtures.
for t in $(targets); do mkdir -p "seeds/$t"; done
mkdir -p make
printf 'FILE "a.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\nFILE "b.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:05\n' > seeds/cue/two
printf 'file a.bin binary\r\ntrack 1 mode1/2352\r\nindex 1 0:0:0\r\nREM FILE "x"\r\nfile "B.BIN" WAVE\r\n' > seeds/cue/lower
printf 'FILE "sub\\\\A.BIN" BINARY\nTRACK 01 AUDIO\nPREGAP 00:02:00\nINDEX 00 00:00:00\nINDEX 01 99:59:74\n' > seeds/cue/odd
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
  chdman createcd -f -i make/d.cue -o "seeds/chd/d_$c.chd" -c "$c" >/dev/null 2>&1
  chdman createcd -f -i make/m.cue -o "seeds/chd/m_$c.chd" -c "$c" >/dev/null 2>&1
done
chdman createcd -f -i make/d.cue -o seeds/chd/d_none.chd -c none >/dev/null 2>&1
# Cooked images as the ISO9660 tests build them: files at the root and one level down.
mkdir -p make/tree/DATA make/tree/EMPTYDIR
printf 'BOOT = cdrom:\\MAIN.EXE;1\r\n' > make/tree/SYSTEM.CNF
printf 'hello' > make/tree/README
head -c 5000 /dev/zero | tr '\0' 'x' > make/tree/DATA/BIG.DAT
printf 'small' > make/tree/DATA/SMALL.BIN
genisoimage -quiet -o seeds/iso9660/tree.iso -V FUZZDISC make/tree
genisoimage -quiet -o seeds/iso9660/rr.iso -V FUZZRR -R -J make/tree
# PS-X EXEs: the small guest programs of the build.
for e in "$BIN"/guest/*/*.exe "$BIN"/tests/*.exe; do
  [ -f "$e" ] && [ "$(wc -c < "$e")" -le 16384 ] && cp "$e" seeds/psx_exe/ && cp "$e" seeds/recomp/
done
cp "$SRC"/tests/fixtures/config/*/*.toml seeds/toml/
printf '[video]\nrenderer = "vulkan"\nscanline_strength = 0.25\n[netplay]\nplayer_name = "a\\"b\\\\c"\n' > seeds/toml/settings_small
printf "[game]\nname = 'x'\nid = 'SLES-00001'\nexe = 'main.exe'\n" > seeds/toml/game_small
PSX_FUZZ_WRITE_SEEDS=seeds/snapshot ./bin/snapshot_fuzz >/dev/null 2>&1
# Areas whose seeds need more than a few lines make them with their own script.
for m in "$SRC"/tests/*/fuzz/make_seeds.sh; do [ -f "$m" ] && sh "$m" "$SRC" seeds; done
for t in $(targets); do
  [ -n "$(ls "seeds/$t")" ] || { echo "run_fuzz: no seeds for $t" >&2; exit 1; }
done
rm -rf make
