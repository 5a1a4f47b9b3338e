# The savestate benchmark boots the demo from its disc (compiled open BIOS, the demo's game unit).
if(TARGET bench_state AND TARGET psx_demo_game_unit AND TARGET openbios_profile AND TARGET psx_demo_disc)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
  get_target_property(_bs_profile openbios OB_PROFILE)
  add_dependencies(bench_state openbios openbios_profile psx_demo_disc)
  target_link_libraries(bench_state PRIVATE psx_demo_game_unit)
  target_include_directories(bench_state PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_sources(bench_state PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/boot_harness.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/bios_boot_runner.cpp)
  target_link_libraries(bench_state PRIVATE openbios_compiled)
  target_compile_definitions(bench_state PRIVATE DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}")
endif()
