# Pads and memory cards through the compiled open BIOS: a program embedded in its own ROM reads
# both pads through the kernel's pad buffers and keeps files on the cards through "bu00:"/"bu10:",
# while its image covers 0x80040000-0x80044000 as a game's does.
# Its test runs in the compiled-boot test program (one compiled image for both).
if(TARGET guest_boot_compiled)
  set(_pc_src ${CMAKE_SOURCE_DIR}/guest/bios/testprog)
  set(_ob ${CMAKE_BINARY_DIR}/guest/bios)
  psx_add_guest_exe(ob_padcard SOURCES ${_pc_src}/padcard.c ${_pc_src}/kcall.S ${_pc_src}/padcard_kcall.S
    ${_pc_src}/padcard_cover.S
    CFLAGS -mno-check-zero-division)
  set(_pc_rom ${CMAKE_CURRENT_BINARY_DIR}/openbios_padcard.bin)
  add_custom_command(OUTPUT ${_pc_rom}
    COMMAND $<TARGET_FILE:biosrom> --reset ${_ob}/ob_reset.bin --shell ${_ob}/ob_shell.bin
      --kernel ${_ob}/ob_kernel.bin --embed ${ob_padcard_EXE} -o ${_pc_rom}
    DEPENDS openbios biosrom ob_padcard ${ob_padcard_EXE} ${_ob}/ob_reset.bin ${_ob}/ob_shell.bin ${_ob}/ob_kernel.bin
    COMMENT "Open BIOS: pad-and-card test ROM"
    VERBATIM)
  add_custom_target(ob_padcard_rom DEPENDS ${_pc_rom})
  target_sources(guest_boot_compiled PRIVATE ${CMAKE_CURRENT_LIST_DIR}/padcard_systest.cpp)
  add_dependencies(guest_boot_compiled ob_padcard_rom)
  target_compile_definitions(guest_boot_compiled PRIVATE PSX_PADCARD_ROM="${_pc_rom}"
    PSX_CARD_TOOL="${CMAKE_SOURCE_DIR}/tests/devices/sio/memcard_card.py")
endif()
