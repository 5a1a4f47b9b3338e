# The shard loader against fixture shards: the overlay fixture translated into the shard form
# and compiled by gcc and by tcc at build time.
include(${CMAKE_SOURCE_DIR}/cmake/PsxShard.cmake)

if(TARGET ovl_fixture)
  psx_add_fixture_shard(NAME ovl_fixture_shard EXE $<TARGET_PROPERTY:ovl_fixture,PSX_GUEST_EXE>
    SEEDS ${CMAKE_SOURCE_DIR}/guest/overlay_tests/ovl_fixture.seeds
    MAP $<TARGET_PROPERTY:ovl_fixture,PSX_GUEST_MAP> DEPENDS ovl_fixture
    WRONG_FROM "ctx->gpr[8] = ctx->gpr[8] << 1;" WRONG_TO "ctx->gpr[8] = ctx->gpr[8] << 2;")
  # The same unit with ovl_div's shift replaced by a read of the host table's slot 43: t0 and t1
  # take the low and high halves of the pointer the shard was given (one C expression: a list
  # separator would cut the text).
  psx_add_fixture_shard(NAME ovl_fixture_slot43_shard EXE $<TARGET_PROPERTY:ovl_fixture,PSX_GUEST_EXE>
    SEEDS ${CMAKE_SOURCE_DIR}/guest/overlay_tests/ovl_fixture.seeds
    MAP $<TARGET_PROPERTY:ovl_fixture,PSX_GUEST_MAP> DEPENDS ovl_fixture
    WRONG_FROM "ctx->gpr[8] = ctx->gpr[8] << 1"
    WRONG_TO "ctx->gpr[8] = (uint32_t)(uintptr_t)g_cbs.pgxp_hooks, ctx->gpr[9] = (uint32_t)((uint64_t)(uintptr_t)g_cbs.pgxp_hooks >> 32)")
  psx_add_test(overlay_shard_systest SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_shard_systest.cpp
    DEPENDS ovl_fixture ovl_fixture_shard ovl_fixture_slot43_shard)
  target_compile_definitions(overlay_shard_systest PRIVATE
    OVL_FIXTURE_EXE="$<TARGET_PROPERTY:ovl_fixture,PSX_GUEST_EXE>"
    OVL_FIXTURE_MAP="$<TARGET_PROPERTY:ovl_fixture,PSX_GUEST_MAP>"
    OVL_SHARD_DIR="${CMAKE_BINARY_DIR}/shards/ovl_fixture_shard"
    OVL_SLOT43_SHARD_DIR="${CMAKE_BINARY_DIR}/shards/ovl_fixture_slot43_shard")
endif()

# The shard's fixed part compiled into a test with its local routines reachable.
psx_add_test(overlay_fixed_part_systest SOURCES ${CMAKE_CURRENT_LIST_DIR}/shard_fixed_part_systest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shard_fixed_part_probe.c)
target_include_directories(overlay_fixed_part_systest PRIVATE ${CMAKE_SOURCE_DIR})
