# The open BIOS (image A) boots its embedded test program, which is also linked in as the game unit.
if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
endif()
if(COMMAND psx_add_recompiled_bios AND TARGET psx_recomp AND TARGET openbios_profile)
  get_target_property(_bgu_profile openbios OB_PROFILE)
  psx_add_test(core_boot_game_unit SOURCES core/exec/boot_game_unit_systest.cpp
    LIBS psx_test_support DEPENDS openbios openbios_profile ob_boottest)
  target_link_libraries(core_boot_game_unit PRIVATE openbios_compiled)
  psx_add_recompiled_game(TARGET core_boot_game_unit EXE $<TARGET_PROPERTY:ob_boottest,PSX_GUEST_EXE>
    SEEDS ${CMAKE_CURRENT_LIST_DIR}/boot_game_unit.seeds
    MAP $<TARGET_PROPERTY:ob_boottest,PSX_GUEST_MAP> NAME boottest_game)
  target_compile_definitions(core_boot_game_unit PRIVATE
    BOOT_GAME_EXE="$<TARGET_PROPERTY:ob_boottest,PSX_GUEST_EXE>"
    BOOT_GAME_ROM="${CMAKE_BINARY_DIR}/guest/bios/openbios_boottest.bin")
endif()
