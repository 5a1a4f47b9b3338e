# Native overlay benchmark: the demo's second part as a shard (gcc), against the dirty-RAM route.
if(TARGET bench_overlay AND TARGET psx_demo_part2)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxShard.cmake)
  if(NOT TARGET demo_part2_shard)
    psx_add_fixture_shard(NAME demo_part2_shard EXE $<TARGET_PROPERTY:psx_demo_part2,PSX_GUEST_EXE>
      DEPENDS psx_demo_part2)
  endif()
  add_dependencies(bench_overlay demo_part2_shard psx_demo_part2)
  target_compile_definitions(bench_overlay PRIVATE
    PSX_BENCH_PART2_EXE="$<TARGET_PROPERTY:psx_demo_part2,PSX_GUEST_EXE>"
    PSX_BENCH_PART2_MAP="$<TARGET_PROPERTY:psx_demo_part2,PSX_GUEST_MAP>"
    PSX_BENCH_SHARD_DIR="${CMAKE_BINARY_DIR}/shards/demo_part2_shard")
elseif(TARGET bench_overlay)
  set_target_properties(bench_overlay PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
