# Guarded writes into a guest program at its entry, through the headless boot harness: the open
# BIOS's boot-test ROM with its embedded program, run on the compiled open BIOS.
if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
endif()
if(COMMAND psx_add_recompiled_bios AND TARGET psx_recomp AND TARGET openbios_profile)
  psx_add_test(mods_entry_writes SOURCES ${CMAKE_CURRENT_LIST_DIR}/mod_entry_writes_systest.cpp
    LIBS psx_test_support DEPENDS openbios openbios_profile)
  target_link_libraries(mods_entry_writes PRIVATE openbios_compiled)
endif()

# The same on the demo disc, whose translated game unit is linked in: the write reaches the
# compiled and the interpreted game code alike.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  psx_add_test(mods_entry_writes_demo SOURCES ${CMAKE_CURRENT_LIST_DIR}/mod_entry_writes_demo_systest.cpp
    LIBS psx_test_support psx_demo_game_unit DEPENDS openbios openbios_profile psx_demo_disc psx_demo_part2)
  target_link_libraries(mods_entry_writes_demo PRIVATE openbios_compiled)
  target_compile_definitions(mods_entry_writes_demo PRIVATE DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}"
    DEMO_EXE="$<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_EXE>"
    DEMO_ELF="$<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_ELF>"
    DEMO_MAP="$<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_MAP>")
endif()
