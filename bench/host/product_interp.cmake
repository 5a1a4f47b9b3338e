# The product's interpreter against the raw one: a disc made here whose boot program is the
# CPU-bound benchmark program, run by psxvarnok-game (whose linked game unit is the demo's).
# Run in script mode (cmake -P this file -DEXE=... -DDIR=... -DMKDISC=... -DGENISOIMAGE=...) it
# writes DIR/bench_cpu.cue and .bin, a data disc whose SYSTEM.CNF boots EXE.
if(CMAKE_SCRIPT_MODE_FILE)
  set(_stage ${DIR}/files)
  file(REMOVE_RECURSE ${_stage})
  file(MAKE_DIRECTORY ${_stage})
  file(WRITE ${_stage}/SYSTEM.CNF "BOOT = cdrom:\\BENCHCPU.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n")
  file(COPY_FILE ${EXE} ${_stage}/BENCHCPU.EXE)
  set(_iso ${DIR}/bench_cpu.iso)
  execute_process(COMMAND ${GENISOIMAGE} -quiet -V PSXVARNOK_BENCH -sysid PLAYSTATION -o ${_iso} ${_stage}
    RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "genisoimage failed: ${_err}")
  endif()
  execute_process(COMMAND ${MKDISC} ${_iso} ${DIR} bench_cpu RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "psx_mkdisc failed: ${_err}")
  endif()
  file(REMOVE ${_iso})
  file(REMOVE_RECURSE ${_stage})
  return()
endif()

if(TARGET bench_product_interp AND TARGET bench_cpu AND TARGET psx_mkdisc)
  find_program(PSX_BENCH_GENISOIMAGE genisoimage REQUIRED)
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/bench_cpu_disc)
  set(_exe $<TARGET_PROPERTY:bench_cpu,PSX_GUEST_EXE>)
  add_custom_command(OUTPUT ${_dir}/bench_cpu.cue ${_dir}/bench_cpu.bin
    COMMAND ${CMAKE_COMMAND} -DEXE=${_exe} -DDIR=${_dir} -DMKDISC=$<TARGET_FILE:psx_mkdisc>
      -DGENISOIMAGE=${PSX_BENCH_GENISOIMAGE} -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS bench_cpu ${_exe} psx_mkdisc ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Benchmark disc with bench_cpu"
    VERBATIM)
  add_custom_target(bench_product_disc DEPENDS ${_dir}/bench_cpu.cue)
  add_dependencies(bench_product_interp bench_product_disc psxvarnok-game)
  target_include_directories(bench_product_interp PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(bench_product_interp PRIVATE PSX_GAME_BIN="$<TARGET_FILE:psxvarnok-game>"
    BENCH_CPU_EXE="${_exe}" BENCH_CPU_DISC_CUE="${_dir}/bench_cpu.cue")
endif()
