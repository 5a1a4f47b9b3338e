# psx_demo run as a program; its TTY lines are checked against values computed here on the host.
psx_add_test(host_demo SOURCES host/demo_systest.cpp DEPENDS psx_demo psx_exe_packed_guest)
target_compile_definitions(host_demo PRIVATE
  PSX_DEMO_BIN="$<TARGET_FILE:psx_demo>"
  PSX_OTHER_EXE="$<TARGET_PROPERTY:psx_exe_packed_guest,PSX_GUEST_EXE>")

psx_add_guest_exe(demo_libc_guest SOURCES host/demo_libc_guest.c)
psx_add_test(host_demo_libc SOURCES host/demo_libc_systest.cpp DEPENDS psx_demo demo_libc_guest)
target_compile_definitions(host_demo_libc PRIVATE
  PSX_DEMO_BIN="$<TARGET_FILE:psx_demo>"
  PSX_LIBC_EXE="${demo_libc_guest_EXE}")

# The demo source built as a Linux program and run under qemu-mipsel: a second machine for the
# same lines, independent of our interpreter.
find_program(PSX_QEMU_MIPSEL qemu-mipsel REQUIRED)
find_program(PSX_LINUX_MIPSEL_CC mipsel-linux-gnu-gcc REQUIRED)
set(_demo_linux ${CMAKE_CURRENT_BINARY_DIR}/psx_demo_guest_linux.elf)
add_custom_command(OUTPUT ${_demo_linux}
  COMMAND ${PSX_LINUX_MIPSEL_CC} -O2 -static -I${CMAKE_CURRENT_SOURCE_DIR}/host/demo_qemu
    ${CMAKE_SOURCE_DIR}/guest/demo/demo.c -o ${_demo_linux}
  DEPENDS ${CMAKE_SOURCE_DIR}/guest/demo/demo.c ${CMAKE_CURRENT_SOURCE_DIR}/host/demo_qemu/psx_guest.h
  COMMENT "Demo source as a Linux mipsel program"
  VERBATIM)
add_custom_target(psx_demo_guest_linux DEPENDS ${_demo_linux})
add_dependencies(host_demo psx_demo_guest_linux)
target_compile_definitions(host_demo PRIVATE
  PSX_QEMU_MIPSEL="${PSX_QEMU_MIPSEL}"
  PSX_DEMO_LINUX="${_demo_linux}")
