# psxvarnok-game: start-up and run control over the runtime library, with the open BIOS and
# the demo's game unit compiled in. build/host/psxvarnok-game sits beside bios/openbios.bin.
add_executable(psxvarnok-game ${CMAKE_CURRENT_LIST_DIR}/psxvarnok_game_main.cpp)
target_link_libraries(psxvarnok-game PRIVATE psx_runtime)
set_target_properties(psxvarnok-game PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host)

# The translator, the open BIOS and the demo are defined after the component folders: the
# translated images join the program once every folder has been read.
function(psxvarnok_game_link_guest_code)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
  if(TARGET psx_recomp AND TARGET openbios_profile)
    target_link_libraries(psxvarnok-game PRIVATE openbios_compiled)
    add_dependencies(psxvarnok-game openbios)
  endif()
  if(TARGET psx_demo_game_unit)
    target_link_libraries(psxvarnok-game PRIVATE psx_demo_game_unit)
  endif()
  foreach(_t psx_demo_disc psx_demo_game_toml)
    if(TARGET ${_t})
      add_dependencies(psxvarnok-game ${_t})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL psxvarnok_game_link_guest_code)
