# The demo's second part (the code it loads from its disc at run time) as a shard: the demo
# booted twice through the compiled open BIOS, the second part interpreted and then native.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile AND TARGET psx_demo_part2)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxShard.cmake)
  if(NOT TARGET demo_part2_shard)
    psx_add_fixture_shard(NAME demo_part2_shard EXE $<TARGET_PROPERTY:psx_demo_part2,PSX_GUEST_EXE>
      DEPENDS psx_demo_part2)
  endif()
  get_target_property(_demo_bios_profile openbios OB_PROFILE)
  psx_add_test(overlay_demo_systest SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_overlay_systest.cpp
    LIBS psx_test_support psx_demo_game_unit
    DEPENDS openbios openbios_profile psx_demo_disc psx_demo_part2 demo_part2_shard)
  target_link_libraries(overlay_demo_systest PRIVATE openbios_compiled)
  target_compile_definitions(overlay_demo_systest PRIVATE
    DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}"
    DEMO_MAP="$<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_MAP>"
    DEMO_PART2_MAP="$<TARGET_PROPERTY:psx_demo_part2,PSX_GUEST_MAP>"
    DEMO_SHARD_DIR="${CMAKE_BINARY_DIR}/shards/demo_part2_shard")
endif()

# The demo's overlay through the capture store and the real compile job (python3, gcc and tcc).
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET psx_demo_part2 AND TARGET overlay_toolchain)
  psx_add_test(overlay_autocompile_systest SOURCES ${CMAKE_CURRENT_LIST_DIR}/autocompile_systest.cpp
    LIBS psx_test_support psx_demo_game_unit LABELS no-asan
    DEPENDS openbios openbios_profile psx_demo_disc psx_demo_game_toml psx_demo_part2 overlay_toolchain)
  target_link_libraries(overlay_autocompile_systest PRIVATE openbios_compiled)
  target_compile_definitions(overlay_autocompile_systest PRIVATE
    DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}" DEMO_GAME_TOML="${PSX_DEMO_GAME_TOML}"
    DEMO_EXE="$<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_EXE>"
    DEMO_MAP="$<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_MAP>"
    DEMO_PART2_MAP="$<TARGET_PROPERTY:psx_demo_part2,PSX_GUEST_MAP>"
    PART2_EXE="$<TARGET_PROPERTY:psx_demo_part2,PSX_GUEST_EXE>"
    TOOLCHAIN_DIR="${PSX_OVERLAY_TOOLCHAIN_DIR}"
    CHECK_CAPTURE_PY="${CMAKE_CURRENT_LIST_DIR}/check_capture.py")
endif()

# The compile job against real child processes: back-off, result lines, refused inputs, shutdown.
if(TARGET overlay_toolchain AND TARGET demo_part2_shard)
  psx_add_test(overlay_compile_job_systest SOURCES ${CMAKE_CURRENT_LIST_DIR}/compile_job_systest.cpp LABELS no-asan
    DEPENDS overlay_toolchain psx_demo_game_toml demo_part2_shard)
  target_compile_definitions(overlay_compile_job_systest PRIVATE
    DEMO_GAME_TOML="${PSX_DEMO_GAME_TOML}" TOOLCHAIN_DIR="${PSX_OVERLAY_TOOLCHAIN_DIR}"
    DEMO_SHARD_DIR="${CMAKE_BINARY_DIR}/shards/demo_part2_shard")
endif()
