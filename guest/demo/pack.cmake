# Build steps of the demo's packaging, run in script mode (cmake -P):
#   -DMODE=toml -DEXE=... -DOUT=... -DSEEDS=... -DRECOMP_DIR=... -DDISC=... -DDISC_PAL=...
#       -DSERIAL=... : the game TOML, with the addresses read from the EXE's header
#   -DMODE=disc -DEXE=... -DPART2=... -DDATA=... -DXA=... -DSERIAL=... -DSTAGE=...
#       -DMKDISC=... -DGENISOIMAGE=... -DOUT_DIR=... -DNAME=... : the disc image (.cue/.bin)

# "SLUS-99001" -> "SLUS_990.01", the boot file's name on the disc.
function(_boot_file serial out)
  string(SUBSTRING ${serial} 0 4 _p)
  string(SUBSTRING ${serial} 5 3 _a)
  string(SUBSTRING ${serial} 8 2 _b)
  set(${out} "${_p}_${_a}.${_b}" PARENT_SCOPE)
endfunction()

# Little-endian word at byte offset off of a hex dump.
function(_le32 hex off out)
  math(EXPR _at "${off} * 2")
  set(_v "")
  foreach(i 3 2 1 0)
    math(EXPR _b "${_at} + ${i} * 2")
    string(SUBSTRING "${hex}" ${_b} 2 _byte)
    string(APPEND _v ${_byte})
  endforeach()
  string(TOUPPER ${_v} _v)
  set(${out} ${_v} PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "toml")
  file(READ ${EXE} _hdr HEX LIMIT 64)
  string(SUBSTRING "${_hdr}" 0 16 _id)
  if(NOT _id STREQUAL "50532d5820455845")
    message(FATAL_ERROR "${EXE} is not a PS-X EXE")
  endif()
  _le32("${_hdr}" 16 _pc)
  _le32("${_hdr}" 24 _addr)
  _le32("${_hdr}" 28 _size)
  # The text image: the whole loaded image, in whole 4 KiB pages.
  math(EXPR _text "((0x${_size} + 0xFFF) / 0x1000) * 0x1000" OUTPUT_FORMAT HEXADECIMAL)
  file(WRITE ${OUT}.tmp
"# The demo's game description, written by the build: paths are absolute, into this build
# tree and the source tree it was configured from.
[game]
name = \"psxvarnok demo\"
id = \"${SERIAL}\"
region = \"${REGION}\"
players = 1
exe = \"${EXE}\"
load_address = \"0x${_addr}\"
entry_pc = \"0x${_pc}\"
text_size = \"${_text}\"
stack_base = \"0x801FFF00\"
discs = [\"${DISC}\"]
disc_serials = [\"${SERIAL}\"]

[recompiler]
seeds = \"${SEEDS}\"
out_dir = \"${RECOMP_DIR}\"
strict = true
discovery = \"reachable\"
out_stem = \"psx_demo_game\"

# Widescreen: the demo's own screen-space picture widened natively. The sky is a backdrop
# quad stretched over the extra columns, the overlay text is HUD pushed into the wide corners,
# and the cube and pyramid (GTE projections) mark the frames as game play.
[widescreen]
native_wide = true
nw_backdrop = true
nw_hud_corners = true
gte_game_mode = true

[runtime]
window_title = \"psxvarnok demo\"
openbios = true
hle_scheduler = true
overlay_cache = false
")
  file(RENAME ${OUT}.tmp ${OUT})
elseif(MODE STREQUAL "disc")
  _boot_file(${SERIAL} _boot)
  file(REMOVE_RECURSE ${STAGE})
  file(MAKE_DIRECTORY ${STAGE}/DEMO)
  # SYSTEM.CNF lines end in CR LF, as on a pressed disc.
  file(WRITE ${STAGE}/SYSTEM.CNF "BOOT = cdrom:\\${_boot};1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n")
  file(COPY_FILE ${EXE} ${STAGE}/${_boot})
  file(COPY_FILE ${PART2} ${STAGE}/DEMO/PART2.EXE)
  file(COPY_FILE ${DATA} ${STAGE}/DEMO/DEMO.DAT)
  file(COPY_FILE ${XA} ${STAGE}/DEMO/STREAM.XA)
  set(_iso ${OUT_DIR}/${NAME}.iso)
  file(MAKE_DIRECTORY ${OUT_DIR})
  execute_process(COMMAND ${GENISOIMAGE} -quiet -V PSXVARNOK_DEMO -sysid PLAYSTATION -o ${_iso} ${STAGE}
    RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "genisoimage failed: ${_err}")
  endif()
  execute_process(COMMAND ${MKDISC} ${_iso} ${OUT_DIR} ${NAME} --xa DEMO/STREAM.XA:1 RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "psx_mkdisc failed: ${_err}")
  endif()
  file(REMOVE ${_iso})
else()
  message(FATAL_ERROR "pack.cmake: unknown MODE '${MODE}'")
endif()
