# The emoji tests read the colour emoji font from the launcher's assets; the sprite test builds
# ImGui text-field callback records itself.
foreach(_t launcher_emoji_test launcher_sprites_test)
  if(TARGET ${_t})
    add_dependencies(${_t} launcher_emoji_assets)
  endif()
endforeach()
if(TARGET launcher_sprites_test)
  target_link_libraries(launcher_sprites_test PRIVATE PkgConfig::IMGUI)
endif()

# A player name with colour emoji in the launcher window under Xvfb, through the real frame loop.
add_executable(launcher_emoji_window ${CMAKE_CURRENT_LIST_DIR}/emoji_window_systest.cpp)
target_link_libraries(launcher_emoji_window PRIVATE psx_runtime GTest::gtest_main PkgConfig::IMGUI)
target_include_directories(launcher_emoji_window PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(launcher_emoji_window PRIVATE PSX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PSX_BINARY_DIR="${CMAKE_BINARY_DIR}")
launcher_assets_beside(launcher_emoji_window)
# Each case in its own process: the back end's probe and its message happen once per process.
foreach(_case PlayerNameWithFlagHeartAndThumbDrawsInColour WithoutTheColourFontEmojiStayTextWithOneMessage)
  set(_n launcher_emoji_window)
  if(_case MATCHES "^Without")
    set(_n launcher_emoji_window_no_font)
  endif()
  add_test(NAME ${_n}
    COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:launcher_emoji_window> --gtest_filter=EmojiWindow.${_case})
  set_tests_properties(${_n} PROPERTIES TIMEOUT 120 ENVIRONMENT
    "GALLIUM_DRIVER=llvmpipe;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/host/frontend/frontend_lsan.supp")
endforeach()
