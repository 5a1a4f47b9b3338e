# psxvarnok-game stopped by Ctrl+C or SIGTERM in each state a person meets (headless, windowed,
# the launcher, the savestate menu, the rewind view, paused, a start-up message box, a long disc
# fingerprint), the forced end of a later signal (also with every thread running before its
# creator goes on, through a preloaded shim), the word a card that could not be written leaves at
# the end, and the default start without a display. Keys by xdotool under Xvfb.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_toml)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_library(psx_test_thread_start_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/thread_start_shim.c)
  target_link_libraries(psx_test_thread_start_shim PRIVATE ${CMAKE_DL_LIBS})
  add_test(NAME host_startup_stop
    COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x720x24" ${Python3_EXECUTABLE}
      ${CMAKE_CURRENT_LIST_DIR}/stop_systest.py $<TARGET_FILE:psxvarnok-game> ${PSX_DEMO_GAME_TOML}
      ${PSX_DEMO_DISC_CUE} ${CMAKE_SOURCE_DIR}/tests/devices/sio/memcard_card.py
      $<TARGET_FILE:psx_test_thread_start_shim>)
  set_tests_properties(host_startup_stop PROPERTIES LABELS "no-asan" TIMEOUT 900)
endif()
