# A guest program booted from a disc through the compiled open BIOS uploads a sample by DMA,
# plays it with reverb and reads the capture buffer back.
if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
endif()
if(COMMAND psx_add_recompiled_bios AND TARGET psx_recomp AND TARGET openbios_profile)
  get_target_property(_spu_profile openbios OB_PROFILE)
  psx_add_test(devices_spu_guest SOURCES ${CMAKE_CURRENT_LIST_DIR}/spu_guest_systest.cpp
    LIBS psx_test_support DEPENDS openbios openbios_profile spu_capture_guest)
  target_link_libraries(devices_spu_guest PRIVATE openbios_compiled)
  target_compile_definitions(devices_spu_guest PRIVATE
    PSX_SPU_CAPTURE_EXE="$<TARGET_PROPERTY:spu_capture_guest,PSX_GUEST_EXE>"
    PSX_SPU_CAPTURE_MAP="$<TARGET_PROPERTY:spu_capture_guest,PSX_GUEST_MAP>")
endif()
