# Savestates, rewind and the self-check on the demo booted from its disc (compiled open BIOS and
# the demo's game unit, as the demo system test builds them).
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
  get_target_property(_st_bios_profile openbios OB_PROFILE)
  foreach(_st state_demo_systest state_selfcheck_systest)
    psx_add_test(${_st} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_st}.cpp ${CMAKE_CURRENT_LIST_DIR}/state_demo_run.cpp
      LIBS psx_test_support psx_demo_game_unit LABELS no-asan
      DEPENDS openbios openbios_profile psx_demo_disc psx_demo_game_toml psx_demo_part2)
    target_link_libraries(${_st} PRIVATE openbios_compiled)
    target_compile_definitions(${_st} PRIVATE
      DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}"
      DEMO_GAME_TOML="${PSX_DEMO_GAME_TOML}"
      PST_READER="${CMAKE_CURRENT_LIST_DIR}/pst_reader.py")
  endforeach()
endif()

# The self-check in the program itself, headless on the demo disc.
if(TARGET psxvarnok-game AND PSX_DEMO_GAME_TOML)
  add_test(NAME state_selfcheck_demo
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/state_selfcheck_demo_systest.py
      $<TARGET_FILE:psxvarnok-game> ${PSX_DEMO_GAME_TOML} ${PSX_DEMO_DISC_CUE})
  set_tests_properties(state_selfcheck_demo PROPERTIES LABELS "no-asan" TIMEOUT 480)
endif()
