# The launcher screens under Xvfb on an OpenGL 3.3 context (Mesa's llvmpipe), with the launcher's
# assets beside the test program.
# The frame tests build ImGui frames themselves.
foreach(_t launcher_layout_test launcher_setup_window_test launcher_file_browser_test launcher_capture_routing_test)
  if(TARGET ${_t})
    target_link_libraries(${_t} PRIVATE PkgConfig::IMGUI)
  endif()
endforeach()
add_executable(launcher_ui_window ${CMAKE_CURRENT_LIST_DIR}/launcher_ui_window_systest.cpp)
target_link_libraries(launcher_ui_window PRIVATE psx_runtime GTest::gtest_main PkgConfig::IMGUI)
target_include_directories(launcher_ui_window PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(launcher_ui_window PRIVATE PSX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PSX_BINARY_DIR="${CMAKE_BINARY_DIR}")
launcher_assets_beside(launcher_ui_window)
# Four screen runs drawn by llvmpipe in one program: a few seconds each on an idle machine,
# minutes on one whose cores are all busy, so the limit is the suite's own.
add_test(NAME launcher_ui_window
  COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:launcher_ui_window>)
set_tests_properties(launcher_ui_window PROPERTIES TIMEOUT 600 ENVIRONMENT
  "GALLIUM_DRIVER=llvmpipe;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/host/frontend/frontend_lsan.supp")

# PLAY clicked in psxvarnok-game's own launcher window starts the demo.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET psx_demo_disc AND TARGET psxvarnok-game AND Python3_Interpreter_FOUND)
  add_test(NAME launcher_ui_play
    COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${Python3_EXECUTABLE}
      ${CMAKE_CURRENT_LIST_DIR}/launcher_play_systest.py $<TARGET_FILE:psxvarnok-game> ${LAUNCHER_ASSET_DIR}
      ${PSX_DEMO_GAME_TOML} ${PSX_DEMO_DISC_CUE})
  set_tests_properties(launcher_ui_play PROPERTIES LABELS "no-asan" TIMEOUT 180)
endif()

# The disc shown in psxvarnok-game's launcher (from --disc, the game TOML or a pick through a stand-in
# zenity) is the disc that runs and the one saved; a --disc too long for the launcher is refused.
if(TARGET psx_demo_disc AND TARGET psxvarnok-game AND Python3_Interpreter_FOUND)
  add_test(NAME launcher_ui_disc
    COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${Python3_EXECUTABLE}
      ${CMAKE_CURRENT_LIST_DIR}/launcher_disc_systest.py $<TARGET_FILE:psxvarnok-game> ${LAUNCHER_ASSET_DIR}
      ${PSX_DEMO_GAME_TOML} ${PSX_DEMO_DISC_CUE} ${PSX_DEMO_DISC_PAL_CUE})
  set_tests_properties(launcher_ui_disc PROPERTIES LABELS "no-asan" TIMEOUT 300)
endif()
