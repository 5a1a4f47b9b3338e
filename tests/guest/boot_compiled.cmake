# Reset through the compiled open BIOS (image A) with the headless boot harness.
if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
endif()
if(COMMAND psx_add_recompiled_bios AND TARGET psx_recomp AND TARGET openbios_profile)
  get_target_property(_boot_profile openbios OB_PROFILE)
  psx_add_test(guest_boot_compiled SOURCES ${CMAKE_CURRENT_LIST_DIR}/boot_compiled_systest.cpp
    LIBS psx_test_support DEPENDS openbios openbios_profile)
  target_link_libraries(guest_boot_compiled PRIVATE openbios_compiled)
endif()
