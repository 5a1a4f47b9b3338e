# The demo booted from its disc and drawn at 16:9 native-wide by the software renderer, with the
# widescreen settings of its game TOML.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  psx_add_test(gpu_ws_demo SOURCES ${CMAKE_CURRENT_LIST_DIR}/ws_demo_systest.cpp
    LIBS psx_test_support psx_demo_game_unit
    DEPENDS openbios openbios_profile psx_demo_disc psx_demo_game_toml psx_demo_part2)
  target_link_libraries(gpu_ws_demo PRIVATE openbios_compiled)
  target_compile_definitions(gpu_ws_demo PRIVATE
    DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}"
    DEMO_GAME_TOML="${PSX_DEMO_GAME_TOML}"
    DEMO_MAP="$<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_MAP>")
endif()
