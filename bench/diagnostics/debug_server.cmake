# The debug server over the demo booted in-process (compiled open BIOS, the demo's disc and game
# unit), with a local client in a thread of the benchmark.
if(TARGET bench_debug_server AND TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  add_dependencies(bench_debug_server openbios openbios_profile psx_demo_disc)
  target_link_libraries(bench_debug_server PRIVATE openbios_compiled psx_demo_game_unit)
  target_sources(bench_debug_server PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/boot_harness.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/bios_boot_runner.cpp)
  target_include_directories(bench_debug_server PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(bench_debug_server PRIVATE DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}")
endif()

# The screenshot round trip over the same boot.
if(TARGET bench_debug_screenshot AND TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  add_dependencies(bench_debug_screenshot openbios openbios_profile psx_demo_disc)
  target_link_libraries(bench_debug_screenshot PRIVATE openbios_compiled psx_demo_game_unit)
  target_sources(bench_debug_screenshot PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/boot_harness.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/bios_boot_runner.cpp)
  target_include_directories(bench_debug_screenshot PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(bench_debug_screenshot PRIVATE DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}")
endif()
