# The widescreen benchmark boots the demo from its disc (compiled open BIOS, the demo's game unit).
if(TARGET bench_widescreen AND TARGET psx_demo_game_unit AND TARGET openbios_profile AND TARGET psx_demo_disc)
  add_dependencies(bench_widescreen openbios openbios_profile psx_demo_disc)
  target_link_libraries(bench_widescreen PRIVATE psx_demo_game_unit openbios_compiled)
  target_include_directories(bench_widescreen PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_sources(bench_widescreen PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/boot_harness.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/bios_boot_runner.cpp)
  target_compile_definitions(bench_widescreen PRIVATE DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}")
endif()
