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
# The small code model lets globals be reached directly rather than through a pointer per
# variable (all of a program's data lies within 2 GiB), as the hidden globals are on Linux.
add_compile_options(-mcmodel=small)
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
# platform/env.cpp, platform/file_read.cpp and platform/forced_stop.cpp are plain C++ library code, the
# same on both systems.
file(GLOB _win_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/win32/*.cpp ${CMAKE_SOURCE_DIR}/platform/net/*_win32.cpp
  ${CMAKE_SOURCE_DIR}/host/windows/*.cpp ${CMAKE_SOURCE_DIR}/platform/env.cpp ${CMAKE_SOURCE_DIR}/platform/file_read.cpp
  ${CMAKE_SOURCE_DIR}/platform/forced_stop.cpp)
target_sources(psx_runtime PRIVATE ${_win_srcs})
# The game unit's tables are weak references in the runtime; a PE program cannot leave them
# unresolved at 0 (the small code model reaches data directly), so every program without a game
# unit links these empty tables instead.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated_win/no_game_unit.c CONTENT
"/* Written by CMake: the game unit's tables of a program that links none. */
#include <stdint.h>
const uint32_t k_psx_game_dispatch_count = 0, k_psx_game_code_range_count = 0;
const uint64_t k_psx_game_dispatch[1] = {0}, k_psx_game_code_ranges[1] = {0};
")
add_library(psx_no_game_unit OBJECT ${CMAKE_BINARY_DIR}/generated_win/no_game_unit.c)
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

# Every program carries platform/win32/utf8.manifest: UTF-8 is its ANSI code page, so that the
# narrow argument vector and the C runtime's narrow file calls take UTF-8 paths as on POSIX.
enable_language(RC)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated_win/utf8_manifest.rc CONTENT
"/* Written by CMake: the programs' application manifest. */
1 24 \"${CMAKE_SOURCE_DIR}/platform/win32/utf8.manifest\"
")
set_source_files_properties(${CMAKE_BINARY_DIR}/generated_win/utf8_manifest.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/platform/win32/utf8.manifest)
function(psx_win_manifest target)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated_win/utf8_manifest.rc)
endfunction()

# psxvarnok-game, headless only: build-win/host/psxvarnok-game.exe beside bios/openbios.bin.
add_executable(psxvarnok-game ${CMAKE_SOURCE_DIR}/host/psxvarnok_game_main.cpp)
target_link_libraries(psxvarnok-game PRIVATE psx_runtime openbios_compiled psx_demo_game_unit)
psx_win_manifest(psxvarnok-game)
set_target_properties(psxvarnok-game PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host)
add_custom_command(TARGET psxvarnok-game POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host/bios
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${L}/host/bios/openbios.bin ${CMAKE_BINARY_DIR}/host/bios/openbios.bin)

# psx_demo: the demo program under the interpreter harness.
add_executable(psx_demo ${CMAKE_SOURCE_DIR}/host/psx_demo_main.cpp)
target_link_libraries(psx_demo PRIVATE psx_runtime psx_no_game_unit)
psx_win_manifest(psx_demo)
target_compile_definitions(psx_demo PRIVATE PSX_DEMO_EXE_PATH="${L}/guest/demo/psx_demo_guest.exe")
set_target_properties(psx_demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host)

# ---- tests: GoogleTest from Debian's source package, one CTest entry per test program (each run
# of wine costs a start-up), run through the cross-compiling emulator in one private prefix that
# the first test makes and the last removes.
if(PSX_BUILD_TESTS)
  enable_testing()
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  file(GLOB_RECURSE _support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  # The helper that starts the Linux compile job.
  list(FILTER _support EXCLUDE REGEX "/demo_autocompile\\.cpp$")
  add_library(psx_test_support STATIC ${_support})
  target_link_libraries(psx_test_support PUBLIC psx_runtime gtest gmock)
  target_include_directories(psx_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(psx_test_support PRIVATE PSX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PSX_BINARY_DIR="${L}")

  # The tests set and clear environment switches with POSIX's setenv and unsetenv; the C runtime
  # here has _putenv_s, which these forward to (test programs only).
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated_win/test_env_calls.h CONTENT
"/* Written by CMake: setenv and unsetenv of the test programs over the C runtime's _putenv_s. */
#pragma once
#include <stdlib.h>
#ifdef __cplusplus
extern \"C++\" {
#endif
static inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && getenv(name)) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}
static inline int unsetenv(const char* name) { return _putenv_s(name, \"\") == 0 ? 0 : -1; }
#ifdef __cplusplus
}
#endif
")
  target_compile_options(psx_test_support PUBLIC -include ${CMAKE_BINARY_DIR}/generated_win/test_env_calls.h)

  find_program(PSX_PYTHON3 python3 REQUIRED)
  set(PSX_WINEPREFIX_DIR ${CMAKE_BINARY_DIR}/wineprefix)
  set(_wine_run ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
  add_test(NAME win_prefix_make COMMAND ${_wine_run} --make-prefix ${PSX_WINEPREFIX_DIR})
  add_test(NAME win_prefix_drop COMMAND ${_wine_run} --drop-prefix ${PSX_WINEPREFIX_DIR})
  set_tests_properties(win_prefix_make PROPERTIES FIXTURES_SETUP win_prefix TIMEOUT 120)
  set_tests_properties(win_prefix_drop PROPERTIES FIXTURES_CLEANUP win_prefix)

  # psx_win_test(NAME SOURCES src...): a GoogleTest program run whole under wine.
  function(psx_win_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    psx_win_manifest(${name})
    target_link_libraries(${name} PRIVATE psx_runtime psx_no_game_unit psx_test_support gtest_main gmock)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    # Expected files and guest programs come from the Linux tree: the same values as there.
    target_compile_definitions(${name} PRIVATE PSX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PSX_BINARY_DIR="${L}")
    add_test(NAME ${name} COMMAND ${name} ${PSX_WIN_TEST_ARGS_${name}} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED win_prefix LABELS windows TIMEOUT 600
      ENVIRONMENT "PSX_WINEPREFIX=${PSX_WINEPREFIX_DIR}")
  endfunction()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

  # A representative set of unit tests of the core, the GPU, the disc reader and the platform layer
  # (each program links the whole static runtime, and wine starts once per program); the other
  # tests drive Linux programs, SDL or the toolchains and stay in the Linux build.
  set(PSX_WIN_TESTS
    core/exec/psx_exe_test core/exec/interp_harness_load_test
    core/bus/memory_store_test core/bus/memory_map_test core/bus/memory_timing_test
    core/cpu/interp_exec_test core/cpu/muldiv_timing_test core/cpu/icache_model_test
    core/gte/gte_commands_test core/gte/gte_registers_test core/gte/gte_precision_test
    core/sched/interrupts_test core/timing/timers_test core/timing/cycles_helpers_test core/timing/idle_skip_test
    gpu/gpu_sw_raster_test gpu/display_row_test cdrom/checksum_test
    platform/host_time_test platform/file_sync_test platform/file_open_test)
  # The case that expects a POSIX path ("/" first) for the executable's folder.
  set(PSX_WIN_TEST_ARGS_win_platform_host_time_test --gtest_filter=-HostPaths.ExecutableFolderHoldsTheExecutable)
  foreach(t ${PSX_WIN_TESTS})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/tests/${t}.cpp)
      message(FATAL_ERROR "PSX_WIN_TESTS: tests/${t}.cpp does not exist")
    endif()
    string(REPLACE "/" "_" _tn ${t})
    psx_win_test(win_${_tn} SOURCES ${CMAKE_SOURCE_DIR}/tests/${t}.cpp)
  endforeach()

  # The CHD reader with zlib alone (no LZMA, Zstandard or FLAC for mingw).
  psx_win_test(win_chd_zlib_only SOURCES ${CMAKE_SOURCE_DIR}/tests/windows/chd_zlib_only_wintest.cpp)

  # An overlay shard as the compile job makes it, the Linux tree's translation of the overlay
  # fixture compiled here into a .dll, bound and run natively by the loader.
  set(_ovl ${L}/shards/ovl_fixture_shard)
  if(EXISTS ${_ovl}/stem.txt)
    file(READ ${_ovl}/stem.txt _ovl_stem)
    set(_ovl_out ${CMAKE_BINARY_DIR}/shards/ovl_fixture_shard)
    add_custom_command(OUTPUT ${_ovl_out}/${_ovl_stem}.dll ${_ovl_out}/${_ovl_stem}.ranges ${_ovl_out}/stem.txt
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_ovl_out}
      COMMAND ${CMAKE_C_COMPILER} -shared -O2 -I${CMAKE_SOURCE_DIR} -o ${_ovl_out}/${_ovl_stem}.dll
        ${_ovl}/src/${_ovl_stem}.c
      COMMAND ${CMAKE_COMMAND} -E copy ${_ovl}/src/${_ovl_stem}.ranges ${_ovl}/stem.txt ${_ovl_out}
      DEPENDS ${_ovl}/src/${_ovl_stem}.c ${_ovl}/src/${_ovl_stem}.ranges ${CMAKE_SOURCE_DIR}/shard/overlay_shard.h
        ${CMAKE_SOURCE_DIR}/shard/overlay_shard.c
      COMMENT "Compiling the overlay fixture shard into ${_ovl_stem}.dll" VERBATIM)
    add_custom_target(win_ovl_fixture_dll DEPENDS ${_ovl_out}/${_ovl_stem}.dll)
    psx_win_test(win_shard_dll SOURCES ${CMAKE_SOURCE_DIR}/tests/windows/shard_dll_wintest.cpp)
    add_dependencies(win_shard_dll win_ovl_fixture_dll)
    target_compile_definitions(win_shard_dll PRIVATE OVL_FIXTURE_EXE="${L}/guest/overlay_tests/ovl_fixture.exe"
      OVL_SHARD_DLL_DIR="${_ovl_out}")
  else()
    message(FATAL_ERROR "${_ovl}/stem.txt is missing: build the Linux tree ${L} first")
  endif()

  # The Win32 layer itself: child command lines, job objects, a library built here, the fault
  # handler and console stop events (the program starts itself as the child).
  add_library(psx_win_test_shard SHARED ${CMAKE_SOURCE_DIR}/tests/windows/test_shard.c)
  set_target_properties(psx_win_test_shard PROPERTIES PREFIX "")
  add_executable(win_platform_wintest ${CMAKE_SOURCE_DIR}/tests/windows/platform_wintest.cpp)
  psx_win_manifest(win_platform_wintest)
  target_link_libraries(win_platform_wintest PRIVATE psx_runtime psx_no_game_unit gtest gmock)
  target_compile_definitions(win_platform_wintest PRIVATE PSX_TEST_SHARD_DLL="$<TARGET_FILE:psx_win_test_shard>")
  add_dependencies(win_platform_wintest psx_win_test_shard)
  add_test(NAME win_platform_wintest COMMAND win_platform_wintest WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set_tests_properties(win_platform_wintest PROPERTIES FIXTURES_REQUIRED win_prefix LABELS windows TIMEOUT 300
    ENVIRONMENT "PSX_WINEPREFIX=${PSX_WINEPREFIX_DIR}")

  # The native dialogs on a virtual display, in a prefix of their own that has it.
  find_program(PSX_XVFB Xvfb REQUIRED)
  set(PSX_XVFB_RUN ${CMAKE_SOURCE_DIR}/tests/support/xvfb-test.sh)
  add_executable(win_dialogs_wintest ${CMAKE_SOURCE_DIR}/tests/windows/dialogs_wintest.cpp)
  psx_win_manifest(win_dialogs_wintest)
  target_link_libraries(win_dialogs_wintest PRIVATE psx_runtime psx_no_game_unit gtest_main gmock)
  add_test(NAME win_dialogs COMMAND ${PSX_XVFB_RUN} -a env PSX_WINE_DISPLAY=1 ${_wine_run}
    $<TARGET_FILE:win_dialogs_wintest> WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set_tests_properties(win_dialogs PROPERTIES LABELS windows TIMEOUT 300)

  # The debug server over Winsock, answered by the Linux side's Python client over loopback.
  add_executable(win_debug_server_wintest ${CMAKE_SOURCE_DIR}/tests/windows/debug_server_wintest.cpp)
  psx_win_manifest(win_debug_server_wintest)
  target_link_libraries(win_debug_server_wintest PRIVATE psx_runtime psx_no_game_unit)
  add_test(NAME win_debug_server
    COMMAND ${PSX_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/windows/win_debug_server_systest.py ${_wine_run}
      $<TARGET_FILE:win_debug_server_wintest>
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set_tests_properties(win_debug_server PROPERTIES FIXTURES_REQUIRED win_prefix LABELS windows TIMEOUT 300
    ENVIRONMENT "PSX_WINEPREFIX=${PSX_WINEPREFIX_DIR}")

  # The demo disc booted headless by this build under wine and by the Linux build: status, VRAM
  # CRC and TTY text alike.
  add_test(NAME win_demo_headless
    COMMAND ${PSX_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/windows/win_demo_systest.py ${_wine_run}
      $<TARGET_FILE:psxvarnok-game> ${L}/host/psxvarnok-game ${L}/guest/demo/psx_demo_game.toml
      ${L}/guest/demo/psx_demo/psx_demo.cue)
  set_tests_properties(win_demo_headless PROPERTIES FIXTURES_REQUIRED win_prefix LABELS windows TIMEOUT 600
    ENVIRONMENT "PSX_WINEPREFIX=${PSX_WINEPREFIX_DIR}")
endif()
