# Compile latency: the demo booted through the compiled open BIOS with the real compile job.
find_package(GTest QUIET)
if(TARGET bench_overlay_compile AND TARGET GTest::gtest AND TARGET psx_demo_game_unit AND TARGET psx_demo_disc AND TARGET overlay_toolchain)
  add_dependencies(bench_overlay_compile openbios openbios_profile psx_demo_disc psx_demo_game_toml psx_demo_part2
    overlay_toolchain)
  target_include_directories(bench_overlay_compile PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_sources(bench_overlay_compile PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/demo_autocompile.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/boot_harness.cpp ${CMAKE_SOURCE_DIR}/tests/support/bios_boot_runner.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/toolchain_guest_map.cpp)
  target_link_libraries(bench_overlay_compile PRIVATE psx_demo_game_unit openbios_compiled GTest::gtest)
  target_compile_definitions(bench_overlay_compile PRIVATE
    PSX_DEMO_GAME_TOML="${PSX_DEMO_GAME_TOML}" PSX_DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}"
    PSX_DEMO_EXE="$<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_EXE>"
    PSX_DEMO_MAP="$<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_MAP>"
    PSX_PART2_MAP="$<TARGET_PROPERTY:psx_demo_part2,PSX_GUEST_MAP>"
    PSX_TOOLCHAIN_DIR="${PSX_OVERLAY_TOOLCHAIN_DIR}")
elseif(TARGET bench_overlay_compile)
  set_target_properties(bench_overlay_compile PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
