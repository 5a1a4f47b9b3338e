# The controller view and mods page tests build ImGui frames themselves.
foreach(_t launcher_mods_page_test launcher_controller_view_test)
  if(TARGET ${_t})
    target_link_libraries(${_t} PRIVATE PkgConfig::IMGUI)
  endif()
endforeach()
if(TARGET launcher_controller_view_test)
  target_sources(launcher_controller_view_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/frontend_reader_probe.cpp)
endif()

# The Mods view in a real window under Xvfb, with the real provider.
add_executable(launcher_mods_window ${CMAKE_CURRENT_LIST_DIR}/mods_view_window_systest.cpp)
target_link_libraries(launcher_mods_window PRIVATE ${PSX_TEST_RUNTIME} GTest::gtest_main PkgConfig::IMGUI)
if(TARGET psx_test_support)
  target_link_libraries(launcher_mods_window PRIVATE psx_test_support)
endif()
target_include_directories(launcher_mods_window PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(launcher_mods_window PRIVATE PSX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PSX_BINARY_DIR="${CMAKE_BINARY_DIR}")
launcher_assets_beside(launcher_mods_window)
add_test(NAME launcher_mods_window
  COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:launcher_mods_window>)
set_tests_properties(launcher_mods_window PROPERTIES TIMEOUT 120 ENVIRONMENT
  "GALLIUM_DRIVER=llvmpipe;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/host/frontend/frontend_lsan.supp")
