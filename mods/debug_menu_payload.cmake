# The built-in debug menu's guest payload: assembled with the MIPS cross tools, linked at
# 0x8000C000 and turned into the word table the mod runtime copies into guest RAM.
find_program(PSX_MIPS_LD mipsel-linux-gnu-ld)
find_program(PSX_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)
find_program(PSX_MIPS_AS_CC mipsel-linux-gnu-gcc)
if(NOT PSX_MIPS_LD OR NOT PSX_MIPS_OBJCOPY OR NOT PSX_MIPS_AS_CC)
  message(FATAL_ERROR "the debug menu payload needs mipsel-linux-gnu-gcc, -ld and -objcopy (scripts/setup-debian.sh)")
endif()
set(_dm_src ${CMAKE_SOURCE_DIR}/mods/game/debug_menu_payload.S)
set(_dm_dir ${CMAKE_BINARY_DIR}/generated/mods)
set(_dm_inc ${_dm_dir}/debug_menu_payload.inc)
add_custom_command(OUTPUT ${_dm_inc}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_dm_dir}
  COMMAND ${PSX_MIPS_AS_CC} -march=r3000 -mabi=32 -msoft-float -mno-abicalls -fno-pic -c -x assembler-with-cpp
    ${_dm_src} -o ${_dm_dir}/debug_menu_payload.o
  COMMAND ${PSX_MIPS_LD} -Ttext=0x8000C000 -e payload_start -o ${_dm_dir}/debug_menu_payload.elf
    ${_dm_dir}/debug_menu_payload.o
  COMMAND ${PSX_MIPS_OBJCOPY} -O binary -j .text ${_dm_dir}/debug_menu_payload.elf ${_dm_dir}/debug_menu_payload.bin
  COMMAND ${CMAKE_COMMAND} -DIN=${_dm_dir}/debug_menu_payload.bin -DOUT=${_dm_inc}
    -P ${CMAKE_SOURCE_DIR}/mods/game/payload_to_words.cmake
  DEPENDS ${_dm_src} ${CMAKE_SOURCE_DIR}/mods/game/payload_to_words.cmake
  COMMENT "Debug menu payload"
  VERBATIM)
add_custom_target(psx_debug_menu_payload DEPENDS ${_dm_inc})
add_dependencies(psx_runtime psx_debug_menu_payload)
set_source_files_properties(${CMAKE_SOURCE_DIR}/mods/game/wexla2_debug_menu.cpp PROPERTIES OBJECT_DEPENDS ${_dm_inc})
