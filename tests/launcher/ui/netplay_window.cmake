# The Netplay page under Xvfb on an OpenGL 3.3 context, over a fake host table.
add_executable(launcher_netplay_window ${CMAKE_CURRENT_LIST_DIR}/netplay_window_systest.cpp)
target_link_libraries(launcher_netplay_window PRIVATE psx_runtime GTest::gtest_main PkgConfig::IMGUI)
target_include_directories(launcher_netplay_window PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(launcher_netplay_window PRIVATE PSX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PSX_BINARY_DIR="${CMAKE_BINARY_DIR}")
launcher_assets_beside(launcher_netplay_window)
add_test(NAME launcher_netplay_window
  COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:launcher_netplay_window>)
set_tests_properties(launcher_netplay_window PROPERTIES TIMEOUT 120 ENVIRONMENT
  "GALLIUM_DRIVER=llvmpipe;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/host/frontend/frontend_lsan.supp")
