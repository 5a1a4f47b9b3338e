# The OpenGL renderer on a real GL 3.3 context: Mesa's llvmpipe under Xvfb.
set(PSX_GL_TEST_ENV "GALLIUM_DRIVER=llvmpipe" "LIBGL_ALWAYS_SOFTWARE=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gl_lsan.supp")
add_executable(renderers_gl_replay ${CMAKE_CURRENT_LIST_DIR}/gl_replay_systest.cpp)
target_link_libraries(renderers_gl_replay PRIVATE psx_runtime psx_test_support GTest::gtest_main)
target_include_directories(renderers_gl_replay PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(renderers_gl_replay PRIVATE PSX_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_test(NAME renderers_gl_replay
  COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:renderers_gl_replay>
    --gtest_filter=-GlContextRefused.*)
set_tests_properties(renderers_gl_replay PROPERTIES ENVIRONMENT "${PSX_GL_TEST_ENV}" TIMEOUT 300)
# The same program on a driver limited to GL 3.0: the fallback.
add_test(NAME renderers_gl_refused
  COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 640x480x24" $<TARGET_FILE:renderers_gl_replay>
    --gtest_filter=GlContextRefused.*)
set_tests_properties(renderers_gl_refused PROPERTIES ENVIRONMENT "${PSX_GL_TEST_ENV};MESA_GL_VERSION_OVERRIDE=3.0"
  TIMEOUT 120)

# Presentation through the front end's windowed start-up in a 1920 x 1080 window.
add_executable(renderers_gl_present ${CMAKE_CURRENT_LIST_DIR}/gl_present_systest.cpp)
target_link_libraries(renderers_gl_present PRIVATE psx_runtime GTest::gtest_main)
target_include_directories(renderers_gl_present PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(renderers_gl_present PRIVATE PSX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  PSX_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_test(NAME renderers_gl_present
  COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:renderers_gl_present>)
set_tests_properties(renderers_gl_present PROPERTIES ENVIRONMENT "${PSX_GL_TEST_ENV};PSX_GL_PRESENT_PROBE=1"
  TIMEOUT 120)

# The demo through psxvarnok-game with --renderer opengl.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(TARGET psxvarnok-game AND PSX_DEMO_GAME_TOML)
  add_test(NAME renderers_gl_demo
    COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x720x24" ${Python3_EXECUTABLE}
      ${CMAKE_CURRENT_LIST_DIR}/gl_demo_systest.py $<TARGET_FILE:psxvarnok-game> ${PSX_DEMO_GAME_TOML}
      ${PSX_DEMO_DISC_CUE})
  # Whole-program runs of minutes each, like the start-up system test: main tree only.
  set_tests_properties(renderers_gl_demo PROPERTIES ENVIRONMENT "${PSX_GL_TEST_ENV}" LABELS "no-asan" TIMEOUT 600)
endif()

# The cadence lines' OpenGL upload figures and the post-load probe's swaps on the demo in a window.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  add_executable(renderers_gl_cadence ${CMAKE_CURRENT_LIST_DIR}/gl_cadence_systest.cpp)
  target_link_libraries(renderers_gl_cadence PRIVATE psx_runtime psx_test_support psx_demo_game_unit
    openbios_compiled GTest::gtest_main)
  target_include_directories(renderers_gl_cadence PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(renderers_gl_cadence PRIVATE PSX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}")
  add_dependencies(renderers_gl_cadence openbios openbios_profile psx_demo_disc)
  add_test(NAME renderers_gl_cadence
    COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x720x24" $<TARGET_FILE:renderers_gl_cadence>)
  set_tests_properties(renderers_gl_cadence PROPERTIES ENVIRONMENT "${PSX_GL_TEST_ENV}" TIMEOUT 180)
endif()

# The debug server's OpenGL rows over loopback connections.
add_executable(renderers_gl_debug_rows ${CMAKE_CURRENT_LIST_DIR}/gl_debug_rows_systest.cpp)
target_link_libraries(renderers_gl_debug_rows PRIVATE psx_runtime GTest::gtest_main)
target_include_directories(renderers_gl_debug_rows PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_test(NAME renderers_gl_debug_rows
  COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x720x24" $<TARGET_FILE:renderers_gl_debug_rows>)
set_tests_properties(renderers_gl_debug_rows PROPERTIES ENVIRONMENT "${PSX_GL_TEST_ENV}" TIMEOUT 120)
