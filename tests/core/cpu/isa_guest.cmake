# The instruction-set cases run by the interpreter, compared with the same
# source built for Linux mipsel and run by qemu-mipsel.
find_program(PSX_QEMU_MIPSEL qemu-mipsel REQUIRED)
psx_add_test(core_isa_guest SOURCES core/cpu/isa_guest_systest.cpp DEPENDS isa_cases isa_cases_linux)
target_compile_definitions(core_isa_guest PRIVATE
  PSX_ISA_EXE="$<TARGET_PROPERTY:isa_cases,PSX_GUEST_EXE>"
  PSX_ISA_MAP="$<TARGET_PROPERTY:isa_cases,PSX_GUEST_MAP>"
  PSX_ISA_LINUX="$<TARGET_PROPERTY:isa_cases_linux,PSX_LINUX_EXE>"
  PSX_QEMU_MIPSEL="${PSX_QEMU_MIPSEL}")
