# The demo booted from its disc, its own code compiled, with a translation table for its banner line.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  psx_add_test(mods_xlate_demo SOURCES ${CMAKE_CURRENT_LIST_DIR}/xlate_demo_systest.cpp
    LIBS psx_test_support psx_demo_game_unit
    DEPENDS openbios openbios_profile psx_demo_disc psx_demo_part2)
  target_link_libraries(mods_xlate_demo PRIVATE openbios_compiled)
  target_compile_definitions(mods_xlate_demo PRIVATE
    DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}"
    DEMO_EXE="$<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_EXE>"
    DEMO_MAP="$<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_MAP>")
endif()
