# The packer run on good and damaged ELFs (the guest ELF comes from tests/core/exec/psx_exe.cmake).
psx_add_test(tools_psxexe_packer SOURCES tools/psxexe_packer_systest.cpp
  DEPENDS psxexe psx_exe_packed_guest)
target_compile_definitions(tools_psxexe_packer PRIVATE
  PSX_PSXEXE_TOOL="$<TARGET_FILE:psxexe>"
  PSX_PACKED_ELF="$<TARGET_PROPERTY:psx_exe_packed_guest,PSX_GUEST_ELF>")
