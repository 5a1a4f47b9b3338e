# Overlay shards for tests and benchmarks: a guest image translated into the shard form by
# tools/recomp and compiled by gcc and by tcc, as the compile job does.
#
#   psx_add_fixture_shard(NAME name EXE path [SEEDS path] [MAP path] [GAME_TOML path]
#                         [DEPENDS item...] [WRONG_FROM text WRONG_TO text])
#
# Outputs in ${CMAKE_BINARY_DIR}/shards/NAME: src/STEM.c and STEM.ranges (the translator's),
# gcc/STEM.so and tcc/STEM.so each with STEM.ranges beside it, stale/00200000_DEADBEEF.so (a
# library answering interface version 21), with WRONG_FROM wrong/STEM.so (gcc, the unit with
# every WRONG_FROM replaced by WRONG_TO) and stem.txt holding STEM.
# A custom target NAME builds them; the folder is the target property PSX_SHARD_DIR.
#
# This file also runs in script mode (cmake -P) to do the translation and the two compiles.

if(CMAKE_SCRIPT_MODE_FILE)
  file(REMOVE_RECURSE ${OUT}/src)
  file(MAKE_DIRECTORY ${OUT}/src ${OUT}/gcc ${OUT}/tcc)
  set(_args shard --exe ${EXE} --out-dir ${OUT}/src)
  if(SEEDS)
    list(APPEND _args --seeds ${SEEDS})
  endif()
  if(MAP)
    list(APPEND _args --map ${MAP})
  endif()
  if(GAME_TOML)
    list(APPEND _args --game-toml ${GAME_TOML})
  endif()
  execute_process(COMMAND ${RECOMP} ${_args} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "shard translation failed: ${_err}")
  endif()
  file(GLOB _c ${OUT}/src/*.c)
  get_filename_component(_stem ${_c} NAME_WE)
  execute_process(COMMAND ${GCC} -shared -fPIC -O2 -I${ROOT} -Wl,-Bsymbolic -o ${OUT}/gcc/${_stem}.so ${_c}
    RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gcc failed on ${_c}: ${_err}")
  endif()
  execute_process(COMMAND ${TCC} -shared -I${ROOT} -Wl,-Bsymbolic -o ${OUT}/tcc/${_stem}.so ${_c}
    RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "tcc failed on ${_c}: ${_err}")
  endif()
  file(COPY ${OUT}/src/${_stem}.ranges DESTINATION ${OUT}/gcc)
  file(COPY ${OUT}/src/${_stem}.ranges DESTINATION ${OUT}/tcc)
  if(WRONG_FROM)
    # A deliberately wrong build of the same unit (shadow-diff fixtures).
    file(MAKE_DIRECTORY ${OUT}/wrong)
    file(READ ${_c} _text)
    string(REPLACE "${WRONG_FROM}" "${WRONG_TO}" _wrong "${_text}")
    if(_wrong STREQUAL _text)
      message(FATAL_ERROR "WRONG_FROM text not found in ${_c}")
    endif()
    file(WRITE ${OUT}/wrong/${_stem}.c "${_wrong}")
    execute_process(COMMAND ${GCC} -shared -fPIC -O2 -I${ROOT} -Wl,-Bsymbolic -o ${OUT}/wrong/${_stem}.so
      ${OUT}/wrong/${_stem}.c RESULT_VARIABLE _rc ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "gcc failed on the wrong build: ${_err}")
    endif()
    file(COPY ${OUT}/src/${_stem}.ranges DESTINATION ${OUT}/wrong)
  endif()
  # A library of another shard interface version under a valid shard name.
  file(MAKE_DIRECTORY ${OUT}/stale)
  file(WRITE ${OUT}/stale/stale_abi.c "int overlay_abi(void) { return 21; }\n")
  execute_process(COMMAND ${GCC} -shared -fPIC -o ${OUT}/stale/00200000_DEADBEEF.so ${OUT}/stale/stale_abi.c
    RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gcc failed on the stale-interface library: ${_err}")
  endif()
  file(WRITE ${OUT}/stem.txt "${_stem}")
  return()
endif()

include_guard(GLOBAL)
find_program(PSX_SHARD_GCC gcc REQUIRED)
find_program(PSX_SHARD_TCC tcc REQUIRED)
set(PSX_SHARD_CMAKE_FILE ${CMAKE_CURRENT_LIST_FILE})

function(psx_add_fixture_shard)
  cmake_parse_arguments(S "" "NAME;EXE;SEEDS;MAP;GAME_TOML;WRONG_FROM;WRONG_TO" "DEPENDS" ${ARGN})
  set(out ${CMAKE_BINARY_DIR}/shards/${S_NAME})
  add_custom_command(OUTPUT ${out}/stem.txt
    COMMAND ${CMAKE_COMMAND} -DRECOMP=$<TARGET_FILE:psx_recomp> -DEXE=${S_EXE} -DSEEDS=${S_SEEDS} -DMAP=${S_MAP}
            -DGAME_TOML=${S_GAME_TOML}
            "-DWRONG_FROM=${S_WRONG_FROM}" "-DWRONG_TO=${S_WRONG_TO}"
            -DOUT=${out} -DGCC=${PSX_SHARD_GCC} -DTCC=${PSX_SHARD_TCC} -DROOT=${CMAKE_SOURCE_DIR}
            -P ${PSX_SHARD_CMAKE_FILE}
    DEPENDS psx_recomp ${S_DEPENDS} ${S_GAME_TOML} ${CMAKE_SOURCE_DIR}/shard/overlay_shard.c ${CMAKE_SOURCE_DIR}/shard/overlay_shard.h
            ${CMAKE_SOURCE_DIR}/core/psx_abi.h ${PSX_SHARD_CMAKE_FILE}
    COMMENT "Building overlay shard ${S_NAME} with gcc and tcc"
    VERBATIM)
  add_custom_target(${S_NAME} DEPENDS ${out}/stem.txt)
  set_target_properties(${S_NAME} PROPERTIES PSX_SHARD_DIR ${out})
endfunction()
