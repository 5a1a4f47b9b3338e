# Compiled guest code: runs the translator (tools/recomp, target psx_recomp) at build time and
# adds the generated C unit to a target. Generated sources live in the build tree only.
#
#   psx_add_recompiled_game(TARGET target
#     EXE path                 the PS-X EXE (may be a generator expression, e.g.
#                              $<TARGET_PROPERTY:prog,PSX_GUEST_EXE>)
#     [TOML path]              game TOML: its recompiler block (seeds, discovery, patches),
#                              vsync-query addresses and text_size; EXE still wins when given
#     [SEEDS path]             seeds file (README.md of tools/recomp)
#     [MAP path]               symbol map for @name addresses in the seeds file
#     [DISCOVERY mode]         reachable (default) or whole-image
#     [NAME stem]              output file stem, default <target>_game
#     [DEPENDS item...]        more files or targets the translation waits for
#   )
#   psx_add_recompiled_bios(TARGET target
#     PROFILE path             BIOS profile TOML (address model, seeds, the ROM's SHA-256)
#     [ROM path]               the ROM, when not the profile's own
#     [SEEDS path] [MAP path] [NAME image-name] [BUILTIN 0|1] [DEPENDS item...]
#   )
# Each defines the custom command in the calling folder, so call it where TARGET is defined.

include_guard(GLOBAL)

function(_psx_recomp_run target out)
  cmake_parse_arguments(R "" "" "ARGS;DEPENDS" ${ARGN})
  add_custom_command(OUTPUT ${out}
    COMMAND $<TARGET_FILE:psx_recomp> ${R_ARGS} --out ${out}
    DEPENDS psx_recomp ${R_DEPENDS}
    COMMENT "Translating guest code into ${out}"
    VERBATIM)
  # Optimised trees build generated units at -O2: -O3's extra unrolling and cloning only makes
  # these long functions bigger (and slower to compile) without making them faster. Without
  # -fno-gcse, GCC's RTL PRE pass takes over 40 % of their compile time (the translated BIOS:
  # 146 s against 93 s) for under 1 % fewer executed instructions and no measurable speed.
  # -fno-ivopts: the induction-variable rewrite turns the guest's register arithmetic in loops
  # entered from several copies into extra stack slots and adds (4 % more executed instructions
  # on the counted system road, a little more compile time).
  set_source_files_properties(${out} PROPERTIES GENERATED TRUE LANGUAGE C
    COMPILE_OPTIONS "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O2;-fno-gcse;-fno-ivopts>")
  target_sources(${target} PRIVATE ${out})
endfunction()

function(psx_add_recompiled_game)
  cmake_parse_arguments(G "" "TARGET;EXE;TOML;SEEDS;MAP;DISCOVERY;NAME" "DEPENDS" ${ARGN})
  if(NOT G_TARGET OR (NOT G_EXE AND NOT G_TOML))
    message(FATAL_ERROR "psx_add_recompiled_game: TARGET and EXE (or TOML) are required")
  endif()
  if(NOT G_NAME)
    set(G_NAME ${G_TARGET}_game)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/recomp/${G_NAME}.c)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/recomp)
  set(args game)
  set(deps ${G_DEPENDS})
  foreach(k EXE TOML SEEDS MAP)
    if(G_${k})
      string(TOLOWER ${k} opt)
      list(APPEND args --${opt} ${G_${k}})
      list(APPEND deps ${G_${k}})
    endif()
  endforeach()
  if(G_DISCOVERY)
    list(APPEND args --discovery ${G_DISCOVERY})
  endif()
  _psx_recomp_run(${G_TARGET} ${out} ARGS ${args} DEPENDS ${deps})
endfunction()

function(psx_add_recompiled_bios)
  cmake_parse_arguments(B "" "TARGET;PROFILE;ROM;SEEDS;MAP;NAME;BUILTIN" "DEPENDS" ${ARGN})
  if(NOT B_TARGET OR NOT B_PROFILE)
    message(FATAL_ERROR "psx_add_recompiled_bios: TARGET and PROFILE are required")
  endif()
  set(stem ${B_TARGET}_bios)
  if(B_NAME)
    set(stem ${B_TARGET}_${B_NAME})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/recomp/${stem}.c)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/recomp)
  set(args bios --profile ${B_PROFILE})
  set(deps ${B_PROFILE} ${B_DEPENDS})
  foreach(k ROM SEEDS MAP NAME BUILTIN)
    if(DEFINED B_${k} AND NOT "${B_${k}}" STREQUAL "")
      string(TOLOWER ${k} opt)
      list(APPEND args --${opt} ${B_${k}})
      if(k STREQUAL "ROM" OR k STREQUAL "SEEDS" OR k STREQUAL "MAP")
        list(APPEND deps ${B_${k}})
      endif()
    endif()
  endforeach()
  _psx_recomp_run(${B_TARGET} ${out} ARGS ${args} DEPENDS ${deps})
endfunction()
