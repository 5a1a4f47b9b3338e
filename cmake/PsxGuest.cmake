# Guest programs: MIPS C and assembly built with the cross compiler into a PS-X EXE.
#
#   psx_add_guest_exe(NAME
#     SOURCES src...            .c, .S or .s files (relative to the calling folder)
#     [LOAD_ADDRESS addr]       link address of the image, default 0x80010000
#     [TEXT_LIMIT addr]         .text must end at or below this address; default 0x80038000
#                               (the game text window) with the default load address, none otherwise
#     [OPT level]               optimisation flag, default -O2
#     [CFLAGS flag...]          extra compiler flags (e.g. -mno-check-zero-division)
#     [INCLUDES dir...]         extra include folders
#     [DEPENDS file...]         extra files the objects depend on
#     [OUTPUT_DIR dir]          where the outputs go, default the calling folder's binary dir
#     [NO_CRT0]                 the program brings its own _start (no crt0, no tiny libc)
#   )
#
# Each program is linked with guest/lib/crt0.S, guest/lib/psx_libc.c and the linker script
# guest/lib/psx_guest.ld, then packed by tools/psxexe. Outputs, in OUTPUT_DIR:
#   NAME.elf       the linked ELF
#   NAME.exe       the PS-X EXE (2048-byte header, image padded to 2048 bytes)
#   NAME.map.txt   symbol map from mipsel-linux-gnu-nm: "ADDRESS NAME" lines, 8 hex digits,
#                  sorted by address (undefined and absolute symbols left out)
# A custom target NAME (part of ALL) builds them. Their paths are given as
#   variables NAME_EXE, NAME_MAP, NAME_ELF in the caller's scope, and
#   target properties PSX_GUEST_EXE, PSX_GUEST_MAP, PSX_GUEST_ELF on the target NAME
#   (usable as $<TARGET_PROPERTY:NAME,PSX_GUEST_EXE> from any folder).
# A host test that reads a guest program adds DEPENDS NAME to its psx_add_test call.
#
# Guest sources find "psx_guest.h" (TTY helpers tty_putc/tty_puts/tty_print_hex/tty_print_dec/
# tty_print_udec, memcpy/memmove/memset/memcmp/strlen) and "psx_mailbox.h" (the mailbox words
# the host reads) in guest/include, which is always on the include path. crt0 sets sp to
# 0x801FFF00 and gp, clears .bss, calls main(0, 0), stores its return value and then the exit
# magic, and spins. Flags: -march=r3000 -mabi=32 -msoft-float -mno-abicalls -fno-pic
# -ffreestanding -nostdlib -static -no-pie -G0 and OPT; C divisions trap on zero (break 7)
# unless CFLAGS adds -mno-check-zero-division.
#
# No libgcc is linked: the cross compiler's libgcc is built for a newer MIPS level than the
# R3000, so 64-bit division and the like are left out of guest code.
#
# Needs gcc-mipsel-linux-gnu and binutils-mipsel-linux-gnu (scripts/setup-debian.sh installs them).
#
# This file also runs in script mode (cmake -P) to write the symbol map from nm's output.

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DPSX_NM=... -DPSX_ELF=... -DPSX_MAP=... -P PsxGuest.cmake
  execute_process(COMMAND ${PSX_NM} -n ${PSX_ELF}
    OUTPUT_VARIABLE _nm RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${PSX_ELF}: ${_err}")
  endif()
  string(REPLACE "\n" ";" _lines "${_nm}")
  set(_out "")
  foreach(_l IN LISTS _lines)
    # Absolute symbols (type A) are numbers, not addresses (e.g. the build's own
    # __psx_load_address): they are left out with the undefined ones.
    if(_l MATCHES "^([0-9a-fA-F]+) [B-Zb-z] (.+)$")
      string(TOUPPER "${CMAKE_MATCH_1}" _addr)
      # nm prints 32-bit MIPS addresses sign-extended to 16 digits: keep the low 8.
      string(LENGTH "${_addr}" _n)
      if(_n GREATER 8)
        math(EXPR _from "${_n} - 8")
        string(SUBSTRING "${_addr}" ${_from} 8 _addr)
      endif()
      string(APPEND _out "${_addr} ${CMAKE_MATCH_2}\n")
    endif()
  endforeach()
  file(WRITE ${PSX_MAP}.tmp "${_out}")
  file(RENAME ${PSX_MAP}.tmp ${PSX_MAP})
  return()
endif()

set(PSX_GUEST_ROOT ${CMAKE_CURRENT_LIST_DIR}/../guest CACHE INTERNAL "")
set(PSX_GUEST_CMAKE_FILE ${CMAKE_CURRENT_LIST_FILE} CACHE INTERNAL "")
set(PSX_GUEST_BASE_FLAGS -march=r3000 -mabi=32 -msoft-float -mno-abicalls -fno-pic
  -ffreestanding -nostdlib -static -no-pie -G0 -fno-asynchronous-unwind-tables
  -fno-tree-loop-distribute-patterns -fno-stack-protector -Wall -Wextra CACHE INTERNAL "")

function(_psx_guest_find_tools)
  if(PSX_GUEST_CC AND PSX_GUEST_NM)
    return()
  endif()
  find_program(PSX_GUEST_CC mipsel-linux-gnu-gcc)
  find_program(PSX_GUEST_NM mipsel-linux-gnu-nm)
  if(NOT PSX_GUEST_CC OR NOT PSX_GUEST_NM)
    message(FATAL_ERROR
      "The MIPS cross toolchain (mipsel-linux-gnu-gcc, mipsel-linux-gnu-nm) was not found; "
      "guest programs cannot be built. Run scripts/setup-debian.sh to install it, then configure again.")
  endif()
endfunction()

function(psx_add_guest_exe name)
  cmake_parse_arguments(ARG "NO_CRT0" "LOAD_ADDRESS;TEXT_LIMIT;OPT;OUTPUT_DIR"
    "SOURCES;CFLAGS;INCLUDES;DEPENDS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "psx_add_guest_exe(${name}): no SOURCES")
  endif()
  _psx_guest_find_tools()

  if(NOT ARG_LOAD_ADDRESS)
    set(ARG_LOAD_ADDRESS 0x80010000)
    if(NOT ARG_TEXT_LIMIT)
      set(ARG_TEXT_LIMIT 0x80038000)
    endif()
  endif()
  if(NOT ARG_TEXT_LIMIT)
    set(ARG_TEXT_LIMIT 0xFFFFFFFF)
  endif()
  if(NOT ARG_OPT)
    set(ARG_OPT -O2)
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()

  set(objdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.guest)
  set(elf ${ARG_OUTPUT_DIR}/${name}.elf)
  set(exe ${ARG_OUTPUT_DIR}/${name}.exe)
  set(map ${ARG_OUTPUT_DIR}/${name}.map.txt)
  set(ldscript ${PSX_GUEST_ROOT}/lib/psx_guest.ld)

  set(flags ${PSX_GUEST_BASE_FLAGS} ${ARG_OPT} -I${PSX_GUEST_ROOT}/include)
  foreach(inc ${ARG_INCLUDES})
    get_filename_component(inc ${inc} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND flags -I${inc})
  endforeach()
  list(APPEND flags ${ARG_CFLAGS})

  set(srcs)
  if(NOT ARG_NO_CRT0)
    list(APPEND srcs ${PSX_GUEST_ROOT}/lib/crt0.S ${PSX_GUEST_ROOT}/lib/psx_libc.c)
  endif()
  foreach(s ${ARG_SOURCES})
    get_filename_component(s ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND srcs ${s})
  endforeach()

  set(objs)
  set(i 0)
  foreach(s ${srcs})
    get_filename_component(base ${s} NAME)
    # The index keeps objects of same-named sources from different folders apart.
    set(obj ${objdir}/${i}_${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
      COMMAND ${PSX_GUEST_CC} ${flags} -MMD -MF ${obj}.d -c ${s} -o ${obj}
      DEPENDS ${s} ${ARG_DEPENDS}
      DEPFILE ${obj}.d
      COMMENT "Guest ${name}: compiling ${base}"
      VERBATIM)
    list(APPEND objs ${obj})
    math(EXPR i "${i} + 1")
  endforeach()

  add_custom_command(OUTPUT ${elf}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIR}
    COMMAND ${PSX_GUEST_CC} ${flags} -T ${ldscript}
      -Wl,--defsym,__psx_load_address=${ARG_LOAD_ADDRESS}
      -Wl,--defsym,__psx_text_limit=${ARG_TEXT_LIMIT}
      -Wl,--no-warn-rwx-segments -Wl,--build-id=none
      ${objs} -o ${elf}
    DEPENDS ${objs} ${ldscript}
    COMMENT "Guest ${name}: linking ${name}.elf"
    VERBATIM)

  add_custom_command(OUTPUT ${exe}
    COMMAND $<TARGET_FILE:psxexe> --text-limit ${ARG_TEXT_LIMIT} ${elf} ${exe}
    DEPENDS ${elf} psxexe
    COMMENT "Guest ${name}: packing ${name}.exe"
    VERBATIM)

  add_custom_command(OUTPUT ${map}
    COMMAND ${CMAKE_COMMAND} -DPSX_NM=${PSX_GUEST_NM} -DPSX_ELF=${elf} -DPSX_MAP=${map}
      -P ${PSX_GUEST_CMAKE_FILE}
    DEPENDS ${elf} ${PSX_GUEST_CMAKE_FILE}
    COMMENT "Guest ${name}: symbol map"
    VERBATIM)

  add_custom_target(${name} ALL DEPENDS ${exe} ${map})
  set_target_properties(${name} PROPERTIES
    PSX_GUEST_EXE ${exe} PSX_GUEST_MAP ${map} PSX_GUEST_ELF ${elf})
  set(${name}_EXE ${exe} PARENT_SCOPE)
  set(${name}_MAP ${map} PARENT_SCOPE)
  set(${name}_ELF ${elf} PARENT_SCOPE)
endfunction()
