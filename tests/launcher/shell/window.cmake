# The launcher window run under Xvfb: an OpenGL 3.3 context on Mesa's llvmpipe.
add_executable(launcher_window ${CMAKE_CURRENT_LIST_DIR}/launcher_window_systest.cpp)
target_link_libraries(launcher_window PRIVATE psx_runtime GTest::gtest_main)
target_include_directories(launcher_window PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(launcher_window PRIVATE PSX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
launcher_assets_beside(launcher_window)
add_test(NAME launcher_window
  COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x720x24" $<TARGET_FILE:launcher_window>)
set_tests_properties(launcher_window PROPERTIES TIMEOUT 120 ENVIRONMENT
  "GALLIUM_DRIVER=llvmpipe;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/host/frontend/frontend_lsan.supp")
