# Boot of the open BIOS from the reset vector into its embedded test program.
psx_add_test(guest_bios_boot SOURCES ${CMAKE_CURRENT_LIST_DIR}/bios_boot_systest.cpp
  LIBS psx_test_support DEPENDS openbios)

# The open BIOS translated by tools/recomp into the test binary as image A.
if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
endif()
if(COMMAND psx_add_recompiled_bios AND TARGET psx_recomp)
  get_target_property(_ob_profile openbios OB_PROFILE)
  psx_add_test(guest_bios_compiled SOURCES ${CMAKE_CURRENT_LIST_DIR}/bios_compiled_systest.cpp
    LIBS psx_test_support DEPENDS openbios openbios_profile)
  target_link_libraries(guest_bios_compiled PRIVATE openbios_compiled)
  target_link_libraries(guest_bios_compiled PRIVATE ZLIB::ZLIB)
endif()

# The ROM builder's placement and its refusals.
psx_add_test(guest_bios_rom SOURCES ${CMAKE_CURRENT_LIST_DIR}/bios_rom_systest.cpp
  LIBS psx_test_support DEPENDS biosrom)
target_compile_definitions(guest_bios_rom PRIVATE BIOSROM_TOOL="$<TARGET_FILE:biosrom>")
