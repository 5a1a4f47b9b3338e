# Widescreen site forms: the site fixture translated with a game TOML whose widescreen tables
# name its instructions, run compiled and interpreted.
include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
if(TARGET ws_sites)
  set(_ws_toml ${CMAKE_CURRENT_BINARY_DIR}/ws_sites_game.toml)
  file(GENERATE OUTPUT ${_ws_toml} CONTENT "[game]
name = \"widescreen site fixture\"
id = \"SLUS-99002\"
exe = \"$<TARGET_PROPERTY:ws_sites,PSX_GUEST_EXE>\"
load_address = \"0x80020000\"
entry_pc = \"0x80020000\"
text_size = \"0x4000\"
stack_base = \"0x801FFF00\"

[recompiler]
seeds = \"${CMAKE_SOURCE_DIR}/guest/recomp_tests/ws_sites.seeds\"
discovery = \"reachable\"

[widescreen]

[widescreen.cull]
activation_guard_pixels = 7
slti_sites = [\"0x80020000\"]
range_sites = [\"0x80020004\"]
bias_sites = [\"0x80020008\"]
negsub_sites = [\"0x8002000C\"]
slti_lower_sites = [\"0xA0020010\"]
vxrange_sites = [\"0x80020014\"]
depth_sites = [\"0x00020018\"]
plane_nx_sites = [\"0x80020030\"]
xclip_load_sites = [\"0x80020034\"]
auto_screen_x = true
auto_backdrop = true
keep = [{ address = \"0x8002001C\", expected = \"0x0085682A\", result = 0 },
        { address = \"0x8002003C\", expected = \"0x2CB40065\", result = 1 }]
angle = [{ address = \"0x80020020\", expected = \"0x240E0200\" }]

[[widescreen.signed_x_bound]]
address = \"0x80020024\"
expected = \"0x240FFF60\"
[[widescreen.signed_x_bound]]
address = \"0x80020028\"
expected = \"0x341000A0\"
[[widescreen.signed_x_bound]]
address = \"0x8002002C\"
expected = \"0x3C110040\"

[widescreen.cull.aspect_cone]
forward_addr = \"0x80031100\"
object_type_offset = 0
object_reg = 10
x_reg = 4
z_reg = 5
y_reg = 6
queue_count_addrs = [\"0x0\", \"0x0\", \"0x0\"]
queue_capacities = [1, 1, 1]
queue_type_masks = [\"0x1\", \"0x2\", \"0x4\"]

[[widescreen.cull.aspect_cone.sites]]
address = \"0x80023000\"
expected = \"0x0109102A\"
cosine_threshold = 724
queue_guard = false

[widescreen.backdrop]
x_sites = [\"0x80020038\"]
")
  psx_add_test(gpu_ws_sites SOURCES ${CMAKE_CURRENT_LIST_DIR}/ws_sites_systest.cpp DEPENDS ws_sites)
  psx_add_recompiled_game(TARGET gpu_ws_sites TOML ${_ws_toml} EXE $<TARGET_PROPERTY:ws_sites,PSX_GUEST_EXE>
    NAME ws_sites_game DEPENDS ws_sites)
  target_compile_definitions(gpu_ws_sites PRIVATE WS_SITES_EXE="$<TARGET_PROPERTY:ws_sites,PSX_GUEST_EXE>"
    WS_SITES_TOML="${_ws_toml}")

  # The same fixture as an overlay shard translated with the same TOML, run natively beside the
  # interpreter and the game unit.
  include(${CMAKE_SOURCE_DIR}/cmake/PsxShard.cmake)
  psx_add_fixture_shard(NAME ws_sites_shard EXE $<TARGET_PROPERTY:ws_sites,PSX_GUEST_EXE>
    SEEDS ${CMAKE_SOURCE_DIR}/guest/recomp_tests/ws_sites.seeds GAME_TOML ${_ws_toml} DEPENDS ws_sites)
  psx_add_test(gpu_ws_sites_shard SOURCES ${CMAKE_CURRENT_LIST_DIR}/ws_sites_shard_systest.cpp
    DEPENDS ws_sites ws_sites_shard)
  psx_add_recompiled_game(TARGET gpu_ws_sites_shard TOML ${_ws_toml} EXE $<TARGET_PROPERTY:ws_sites,PSX_GUEST_EXE>
    NAME ws_sites_shard_game DEPENDS ws_sites)
  target_compile_definitions(gpu_ws_sites_shard PRIVATE WS_SITES_EXE="$<TARGET_PROPERTY:ws_sites,PSX_GUEST_EXE>"
    WS_SITES_TOML="${_ws_toml}" WS_SHARD_DIR="${CMAKE_BINARY_DIR}/shards/ws_sites_shard")
endif()
