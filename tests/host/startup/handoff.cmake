# Start-up's launcher hand-off with a real launcher window under Xvfb and a test back end.
add_executable(host_startup_launcher_handoff ${CMAKE_CURRENT_LIST_DIR}/launcher_handoff_systest.cpp)
target_link_libraries(host_startup_launcher_handoff PRIVATE psx_runtime GTest::gtest_main)
target_include_directories(host_startup_launcher_handoff PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(host_startup_launcher_handoff PRIVATE PSX_DEMO_GAME_TOML="${PSX_DEMO_GAME_TOML}")
add_dependencies(host_startup_launcher_handoff psx_demo_game_toml)
add_test(NAME host_startup_launcher_handoff
  COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x720x24" $<TARGET_FILE:host_startup_launcher_handoff>)
set_tests_properties(host_startup_launcher_handoff PROPERTIES TIMEOUT 120 ENVIRONMENT
  "SDL_RENDER_DRIVER=software;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/host/frontend/frontend_lsan.supp")
