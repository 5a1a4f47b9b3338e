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
