# The savestate menu and the rewind view in a window under Xvfb (screenshots with xwd, keys with
# xdotool).
add_executable(host_savestate_views_window ${CMAKE_CURRENT_LIST_DIR}/savestate_views_window_systest.cpp)
target_link_libraries(host_savestate_views_window PRIVATE psx_runtime GTest::gtest_main)
target_include_directories(host_savestate_views_window PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(host_savestate_views_window PRIVATE PSX_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_test(NAME host_savestate_views_window
  COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x720x24" $<TARGET_FILE:host_savestate_views_window>)
set_tests_properties(host_savestate_views_window PROPERTIES TIMEOUT 90 ENVIRONMENT
  "SDL_RENDER_DRIVER=software;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/host/frontend/frontend_lsan.supp")
