# The compile job's toolchain folder beside the program (build/host/overlay_toolchain): the compile
# script and the code-generation hash it imports, the recompiler, and the headers and fixed part
# every shard unit is compiled with (include/shard, include/core). The overlay worker composes its
# default compile command from these paths; gcc and tcc come from PATH.
set(_tc ${CMAKE_BINARY_DIR}/host/overlay_toolchain)
set(PSX_OVERLAY_TOOLCHAIN_DIR ${_tc} CACHE INTERNAL "The compile job's toolchain folder")
add_custom_command(OUTPUT ${_tc}/compile_overlays.py ${_tc}/codegen_hash.py ${_tc}/psx_recomp
    ${_tc}/include/shard/overlay_shard.h ${_tc}/include/shard/overlay_shard.c ${_tc}/include/core/psx_abi.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_tc}/include/shard ${_tc}/include/core
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/tools/compile_overlays.py ${_tc}/compile_overlays.py
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/tools/codegen_hash.py ${_tc}/codegen_hash.py
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:psx_recomp> ${_tc}/psx_recomp
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/shard/overlay_shard.h ${CMAKE_SOURCE_DIR}/shard/overlay_shard.c
    ${_tc}/include/shard
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/core/psx_abi.h ${_tc}/include/core
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/compile_overlays.py ${CMAKE_SOURCE_DIR}/tools/codegen_hash.py
    psx_recomp ${CMAKE_SOURCE_DIR}/shard/overlay_shard.h ${CMAKE_SOURCE_DIR}/shard/overlay_shard.c
    ${CMAKE_SOURCE_DIR}/core/psx_abi.h
  COMMENT "Overlay compile toolchain folder"
  VERBATIM)
add_custom_target(overlay_toolchain ALL DEPENDS ${_tc}/compile_overlays.py ${_tc}/psx_recomp)
if(TARGET psxvarnok-game)
  add_dependencies(psxvarnok-game overlay_toolchain)
endif()
