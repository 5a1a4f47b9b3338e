# The front end with a window: one program run whole under Xvfb with SDL's software renderer.
add_executable(host_frontend_window ${CMAKE_CURRENT_LIST_DIR}/frontend_window_systest.cpp)
target_link_libraries(host_frontend_window PRIVATE psx_runtime GTest::gtest_main)
target_include_directories(host_frontend_window PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(host_frontend_window PRIVATE PSX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  PSX_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_test(NAME host_frontend_window
  COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x720x24" $<TARGET_FILE:host_frontend_window>)
set(PSX_FRONTEND_TEST_ENV "SDL_RENDER_DRIVER=software"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/host/frontend/frontend_lsan.supp")
set_tests_properties(host_frontend_window PROPERTIES ENVIRONMENT "${PSX_FRONTEND_TEST_ENV}" TIMEOUT 120)

# The demo from its disc, presented in a window.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
  get_target_property(_fe_bios_profile openbios OB_PROFILE)
  add_executable(host_frontend_demo ${CMAKE_CURRENT_LIST_DIR}/frontend_demo_systest.cpp)
  target_link_libraries(host_frontend_demo PRIVATE psx_runtime psx_test_support psx_demo_game_unit GTest::gtest_main)
  target_include_directories(host_frontend_demo PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(host_frontend_demo openbios openbios_profile psx_demo_disc)
  target_link_libraries(host_frontend_demo PRIVATE openbios_compiled)
  target_compile_definitions(host_frontend_demo PRIVATE PSX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}")
  add_test(NAME host_frontend_demo
    COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x720x24" $<TARGET_FILE:host_frontend_demo>)
  set_tests_properties(host_frontend_demo PROPERTIES ENVIRONMENT "${PSX_FRONTEND_TEST_ENV}" TIMEOUT 180)
endif()

# The demo in a window with a virtual gamepad as player 1.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile AND DEMO_WITH_PADS)
  add_executable(host_frontend_pad_demo ${CMAKE_CURRENT_LIST_DIR}/frontend_pad_demo_systest.cpp)
  target_link_libraries(host_frontend_pad_demo PRIVATE psx_runtime psx_test_support psx_demo_game_unit
    openbios_compiled GTest::gtest_main)
  target_include_directories(host_frontend_pad_demo PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(host_frontend_pad_demo openbios openbios_profile psx_demo_disc)
  target_compile_definitions(host_frontend_pad_demo PRIVATE PSX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}")
  add_test(NAME host_frontend_pad_demo
    COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x720x24" $<TARGET_FILE:host_frontend_pad_demo>)
  set_tests_properties(host_frontend_pad_demo PROPERTIES ENVIRONMENT "${PSX_FRONTEND_TEST_ENV}" TIMEOUT 120)
endif()

# The program as a person runs it, in a window: the demo's sound through SDL's disk audio
# driver (real time, so run alone), its memory-card save read back by the next start, and the
# rewind view driven by keys with xdotool. The program runs as its own process at full speed:
# not in the sanitizer tree, whose build is too slow for a real-time sound check.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_toml)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME host_frontend_demo_user
    COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x720x24" ${Python3_EXECUTABLE}
      ${CMAKE_CURRENT_LIST_DIR}/demo_user_systest.py $<TARGET_FILE:psxvarnok-game> ${PSX_DEMO_GAME_TOML}
      ${PSX_DEMO_DISC_CUE} ${CMAKE_SOURCE_DIR}/tests/devices/sio/memcard_card.py)
  set_tests_properties(host_frontend_demo_user PROPERTIES LABELS "no-asan" TIMEOUT 480 RUN_SERIAL TRUE)
endif()

# The demo headless with the runtime cadence lines, a bench window and the post-load probe on.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  psx_add_test(host_frontend_diag_lines SOURCES ${CMAKE_CURRENT_LIST_DIR}/frontend_diag_lines_systest.cpp
    LIBS psx_test_support psx_demo_game_unit openbios_compiled
    DEPENDS openbios openbios_profile psx_demo_disc)
  target_compile_definitions(host_frontend_diag_lines PRIVATE DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}")
endif()
