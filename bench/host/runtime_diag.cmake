# The cadence diagnostics' cost over the demo booted in-process (compiled open BIOS, the demo's
# disc and game unit).
if(TARGET bench_runtime_diag AND TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  add_dependencies(bench_runtime_diag openbios openbios_profile psx_demo_disc)
  target_link_libraries(bench_runtime_diag PRIVATE openbios_compiled psx_demo_game_unit)
  target_sources(bench_runtime_diag PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/boot_harness.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/bios_boot_runner.cpp)
  target_include_directories(bench_runtime_diag PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(bench_runtime_diag PRIVATE DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}")
endif()
