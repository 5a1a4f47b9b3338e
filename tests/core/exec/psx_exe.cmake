# The packer's output read back by the EXE reader: a guest program built by psx_add_guest_exe,
# and objcopy's raw image of the same ELF as the independent view of what the image must hold.
psx_add_guest_exe(psx_exe_packed_guest SOURCES core/exec/psx_exe_guest.c)
psx_add_guest_exe(psx_exe_packed_high SOURCES core/exec/psx_exe_guest.c LOAD_ADDRESS 0x80100000)
psx_add_guest_exe(psx_exe_packed_nocrt SOURCES core/exec/psx_exe_nocrt_guest.S NO_CRT0)

find_program(PSX_GUEST_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
foreach(_g psx_exe_packed_guest psx_exe_packed_high)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${_g}.objcopy.bin
    COMMAND ${PSX_GUEST_OBJCOPY} -O binary ${${_g}_ELF} ${CMAKE_CURRENT_BINARY_DIR}/${_g}.objcopy.bin
    DEPENDS ${_g} ${${_g}_ELF}
    VERBATIM)
  add_custom_target(${_g}_objcopy DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${_g}.objcopy.bin)
endforeach()

psx_add_test(core_psx_exe_packer SOURCES core/exec/psx_exe_packer_systest.cpp LIBS psx_test_support
  DEPENDS psx_exe_packed_guest_objcopy psx_exe_packed_high_objcopy psx_exe_packed_nocrt)
target_compile_definitions(core_psx_exe_packer PRIVATE
  PSX_PACKED_EXE="${psx_exe_packed_guest_EXE}"
  PSX_PACKED_MAP="${psx_exe_packed_guest_MAP}"
  PSX_PACKED_RAW="${CMAKE_CURRENT_BINARY_DIR}/psx_exe_packed_guest.objcopy.bin"
  PSX_PACKED_HIGH_EXE="${psx_exe_packed_high_EXE}"
  PSX_PACKED_HIGH_MAP="${psx_exe_packed_high_MAP}"
  PSX_PACKED_NOCRT_EXE="${psx_exe_packed_nocrt_EXE}"
  PSX_PACKED_NOCRT_MAP="${psx_exe_packed_nocrt_MAP}"
  PSX_PACKED_HIGH_RAW="${CMAKE_CURRENT_BINARY_DIR}/psx_exe_packed_high.objcopy.bin")
