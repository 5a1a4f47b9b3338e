# Stand-in for the demo's disc, game TOML and game unit while guest/demo does not provide them
# (the same target and variable names): the demo program on a one-file disc booted through
# SYSTEM.CNF, an NTSC and a PAL serial, and the program translated as the game unit.
if(NOT TARGET psx_demo_game_unit AND TARGET psx_demo_guest AND TARGET psx_mkdisc)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
  find_program(PSX_GENISOIMAGE genisoimage REQUIRED)
  set(_sd ${CMAKE_BINARY_DIR}/demo_standin)
  file(MAKE_DIRECTORY ${_sd})
  set(_exe $<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_EXE>)
  foreach(_v NTSC PAL)
    if(_v STREQUAL "NTSC")
      set(_serial SLUS_900.01)
    else()
      set(_serial SLES_900.01)
    endif()
    set(_root ${_sd}/${_v}_root)
    file(MAKE_DIRECTORY ${_root})
    file(WRITE ${_root}/SYSTEM.CNF "BOOT = cdrom:\\${_serial};1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n")
    add_custom_command(OUTPUT ${_sd}/demo_${_v}.cue ${_sd}/demo_${_v}.bin
      COMMAND ${CMAKE_COMMAND} -E copy ${_exe} ${_root}/${_serial}
      COMMAND ${PSX_GENISOIMAGE} -quiet -o ${_sd}/demo_${_v}.iso -V PSXVARNOK_DEMO ${_root}
      COMMAND $<TARGET_FILE:psx_mkdisc> ${_sd}/demo_${_v}.iso ${_sd} demo_${_v}
      DEPENDS psx_demo_guest psx_mkdisc ${_exe}
      COMMENT "Demo stand-in disc (${_v})"
      VERBATIM)
  endforeach()
  add_custom_target(psx_demo_disc ALL DEPENDS ${_sd}/demo_NTSC.cue ${_sd}/demo_PAL.cue)
  set(PSX_DEMO_DISC_CUE ${_sd}/demo_NTSC.cue CACHE INTERNAL "")
  set(PSX_DEMO_DISC_PAL_CUE ${_sd}/demo_PAL.cue CACHE INTERNAL "")
  file(GENERATE OUTPUT ${_sd}/demo.toml CONTENT "[game]
name = \"PSXVarnok demo\"
id = \"SLUS_900.01\"
region = \"NTSC\"
exe = \"${_exe}\"

[recompiler]
seeds = \"seeds.txt\"
discovery = \"reachable\"

[runtime]
")
  set(PSX_DEMO_GAME_TOML ${_sd}/demo.toml CACHE INTERNAL "")
  add_library(psx_demo_game_unit OBJECT)
  target_link_libraries(psx_demo_game_unit PRIVATE psx_runtime)
  psx_add_recompiled_game(TARGET psx_demo_game_unit EXE ${_exe} NAME psx_demo DEPENDS psx_demo_guest)
endif()
