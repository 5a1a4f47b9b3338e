# The demo booted from its own disc through the compiled open BIOS, with the demo's game unit
# linked in; its game TOML and disc identities.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
  get_target_property(_demo_bios_profile openbios OB_PROFILE)
  psx_add_test(guest_demo_disc SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_disc_systest.cpp
    LIBS psx_test_support psx_demo_game_unit
    DEPENDS openbios openbios_profile psx_demo_disc psx_demo_game_toml psx_demo_part2)
  target_link_libraries(guest_demo_disc PRIVATE openbios_compiled)
  target_compile_definitions(guest_demo_disc PRIVATE
    DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}"
    DEMO_DISC_PAL_CUE="${PSX_DEMO_DISC_PAL_CUE}"
    DEMO_GAME_TOML="${PSX_DEMO_GAME_TOML}"
    DEMO_EXE="$<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_EXE>"
    DEMO_MAP="$<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_MAP>"
    DEMO_PART2_EXE="$<TARGET_PROPERTY:psx_demo_part2,PSX_GUEST_EXE>"
    DEMO_PART2_MAP="$<TARGET_PROPERTY:psx_demo_part2,PSX_GUEST_MAP>"
    DEMO_DATA="${CMAKE_BINARY_DIR}/guest/demo/DEMO.DAT"
    DEMO_WITH_SPU=$<BOOL:${DEMO_WITH_SPU}> DEMO_WITH_CARD=$<BOOL:${DEMO_WITH_CARD}>)
endif()
