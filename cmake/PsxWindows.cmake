# The 64-bit Windows build (mingw-w64, cmake/mingw-w64-x86_64.cmake): the runtime without the
# front end, the launcher and the renderers (SDL2 is not packaged for mingw), the Win32 platform
# layer (platform/win32) in place of the POSIX one, the headless runner and the tests, all run under
# wine64. Guest code is not translated here: the translated BIOS and demo units, the guest programs,
# the demo disc and the generated headers come from a Linux build tree of the same sources
# (PSX_LINUX_BUILD_DIR), whose host tools and MIPS cross compiler made them.
set(PSX_LINUX_BUILD_DIR "" CACHE PATH "Linux build tree of the same sources (translated guest code, guest programs)")
if(NOT PSX_LINUX_BUILD_DIR OR NOT EXISTS ${PSX_LINUX_BUILD_DIR}/CMakeCache.txt)
  message(FATAL_ERROR "the Windows build needs -DPSX_LINUX_BUILD_DIR=<a built Linux tree of these sources>")
endif()
get_filename_component(PSX_LINUX_BUILD_DIR ${PSX_LINUX_BUILD_DIR} ABSOLUTE)
set(L ${PSX_LINUX_BUILD_DIR})

# mingw-w64's own printf family (C99 formats, the same text as on Linux) and static C and C++
# runtimes: the programs run from any folder without the compiler's DLLs beside them.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 _POSIX_THREAD_SAFE_FUNCTIONS FMT_HEADER_ONLY PSX_CHD_ZLIB_ONLY __USE_MINGW_ANSI_STDIO=1)

find_package(Threads REQUIRED)
find_library(ZLIB_LIBRARY NAMES libz.a z)
find_package(ZLIB REQUIRED)

# Header-only libraries from Debian's packages, seen through a folder of their own so that the
# cross compiler never searches /usr/include (the Linux C library's headers).
set(_hdr ${CMAKE_BINARY_DIR}/header_only)
file(MAKE_DIRECTORY ${_hdr})
foreach(h fmt toml toml.hpp stb)
  if(NOT EXISTS /usr/include/${h})
    message(FATAL_ERROR "/usr/include/${h} is missing: run scripts/setup-debian.sh")
  endif()
  file(CREATE_LINK /usr/include/${h} ${_hdr}/${h} SYMBOLIC)
endforeach()

add_library(psx_runtime STATIC)
target_include_directories(psx_runtime PUBLIC ${CMAKE_SOURCE_DIR} ${L}/generated)
target_include_directories(psx_runtime SYSTEM PUBLIC ${_hdr})
target_link_libraries(psx_runtime PUBLIC Threads::Threads ZLIB::ZLIB dbghelp ws2_32 comdlg32)

# Component folders as in the Linux build, less what needs SDL, OpenGL, Vulkan or ImGui.
set(_skip
  "/platform/[^/]+\\.cpp$" "/platform/net/socket_posix\\.cpp$"
  "/host/sdl3/" "/host/startup/launcher\\.cpp$"
  "/launcher/" "/renderers/" "/diagnostics/server/cmd_gl\\.cpp$" "/shard/")
foreach(dir platform core gpu devices cdrom config host overlay state mods launcher diagnostics)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  list(FILTER _srcs EXCLUDE REGEX "_main\\.cpp$")
  foreach(re ${_skip})
    list(FILTER _srcs EXCLUDE REGEX "${re}")
  endforeach()
  target_sources(psx_runtime PRIVATE ${_srcs})
endforeach()
file(GLOB _win_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/win32/*.cpp ${CMAKE_SOURCE_DIR}/platform/net/*_win32.cpp
  ${CMAKE_SOURCE_DIR}/host/windows/*.cpp)
target_sources(psx_runtime PRIVATE ${_win_srcs})
# PE images have no weak undefined symbols: a program without a game unit takes these empty tables
# from the archive (a linked game unit defines them first, so this member is never pulled then).
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated_win/no_game_unit.c CONTENT
"/* Written by CMake: the game unit's tables of a program that links none. */
#include <stdint.h>
const uint32_t k_psx_game_dispatch_count = 0, k_psx_game_code_range_count = 0;
const uint64_t k_psx_game_dispatch[1] = {0}, k_psx_game_code_ranges[1] = {0};
")
target_sources(psx_runtime PRIVATE ${CMAKE_BINARY_DIR}/generated_win/no_game_unit.c)
include(${CMAKE_SOURCE_DIR}/gpu/gpu_build_flags.cmake)
include(${CMAKE_SOURCE_DIR}/diagnostics/build_text.cmake)

# Translated guest code of the Linux tree: the open BIOS (image A) and the demo's game unit.
set(_bios_c ${L}/guest/bios/recomp/openbios_compiled_OpenBIOS.c)
set(_demo_c ${L}/guest/demo/recomp/psx_demo_game.c)
foreach(f ${_bios_c} ${_demo_c} ${L}/host/bios/openbios.bin)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} is missing: build the Linux tree ${L} first")
  endif()
endforeach()
set_source_files_properties(${_bios_c} ${_demo_c} PROPERTIES LANGUAGE C
  COMPILE_OPTIONS "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O2>")
add_library(openbios_compiled OBJECT ${_bios_c})
target_link_libraries(openbios_compiled PRIVATE psx_runtime)
add_library(psx_demo_game_unit OBJECT ${_demo_c})
target_link_libraries(psx_demo_game_unit PRIVATE psx_runtime)

# psxvarnok-game, headless only: build-win/host/psxvarnok-game.exe beside bios/openbios.bin.
add_executable(psxvarnok-game ${CMAKE_SOURCE_DIR}/host/psxvarnok_game_main.cpp)
target_link_libraries(psxvarnok-game PRIVATE psx_runtime openbios_compiled psx_demo_game_unit)
set_target_properties(psxvarnok-game PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host)
add_custom_command(TARGET psxvarnok-game POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host/bios
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${L}/host/bios/openbios.bin ${CMAKE_BINARY_DIR}/host/bios/openbios.bin)

# psx_demo: the demo program under the interpreter harness.
add_executable(psx_demo ${CMAKE_SOURCE_DIR}/host/psx_demo_main.cpp)
target_link_libraries(psx_demo PRIVATE psx_runtime)
target_compile_definitions(psx_demo PRIVATE PSX_DEMO_EXE_PATH="${L}/guest/demo/psx_demo_guest.exe")
set_target_properties(psx_demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host)
