# A guest program reads a file of a test disc with Setloc/ReadN and DMA channel 3 under the
# interpreter.
psx_add_test(cdrom_guest_read SOURCES ${CMAKE_CURRENT_LIST_DIR}/cdrom_guest_systest.cpp LIBS psx_test_support
  DEPENDS cdrom_read_guest)
target_compile_definitions(cdrom_guest_read PRIVATE
  PSX_CDROM_READ_EXE="$<TARGET_PROPERTY:cdrom_read_guest,PSX_GUEST_EXE>"
  PSX_CDROM_READ_MAP="$<TARGET_PROPERTY:cdrom_read_guest,PSX_GUEST_MAP>")
