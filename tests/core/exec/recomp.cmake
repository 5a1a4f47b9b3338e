# Compiled guest code: guest programs translated by tools/recomp into the test binaries, each
# binary holding one program as its game unit.
include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)

set(_recomp_guest ${CMAKE_SOURCE_DIR}/guest/recomp_tests)

# The mixed-instruction program: reachable discovery from the entry and the seeds file.
psx_add_test(core_recomp_diff SOURCES ${CMAKE_CURRENT_LIST_DIR}/recomp_diff_systest.cpp DEPENDS recomp_mix)
psx_add_recompiled_game(TARGET core_recomp_diff EXE $<TARGET_PROPERTY:recomp_mix,PSX_GUEST_EXE>
  SEEDS ${_recomp_guest}/recomp_mix.seeds MAP $<TARGET_PROPERTY:recomp_mix,PSX_GUEST_MAP>
  NAME recomp_mix_game)
target_compile_definitions(core_recomp_diff PRIVATE RECOMP_MIX_RESULTS=1
  RECOMP_GUEST_EXE="$<TARGET_PROPERTY:recomp_mix,PSX_GUEST_EXE>")

# The interpreter's instruction-set cases, found by whole-image discovery.
psx_add_test(core_recomp_isa_diff SOURCES ${CMAKE_CURRENT_LIST_DIR}/recomp_diff_systest.cpp DEPENDS isa_cases)
psx_add_recompiled_game(TARGET core_recomp_isa_diff EXE $<TARGET_PROPERTY:isa_cases,PSX_GUEST_EXE>
  SEEDS ${_recomp_guest}/self_loops.seeds DISCOVERY whole-image NAME isa_cases_game)
target_compile_definitions(core_recomp_isa_diff PRIVATE RECOMP_PLAIN_CYCLES_AGREE=1
  RECOMP_GUEST_EXE="$<TARGET_PROPERTY:isa_cases,PSX_GUEST_EXE>")

# The BIOS image form: the fixture ROM translated into the test binary as a built-in image.
set(_fx_dir ${CMAKE_BINARY_DIR}/guest/recomp_tests)
psx_add_test(core_recomp_bios SOURCES ${CMAKE_CURRENT_LIST_DIR}/recomp_bios_systest.cpp DEPENDS recomp_bios_fixture)
psx_add_recompiled_bios(TARGET core_recomp_bios PROFILE ${_fx_dir}/bios_fixture.toml
  ROM ${_fx_dir}/bios_fixture.rom NAME FixtureBIOS BUILTIN 1)
target_compile_definitions(core_recomp_bios PRIVATE
  RECOMP_FIXTURE_ROM="${_fx_dir}/bios_fixture.rom"
  RECOMP_FIXTURE_BAD_PROFILE="${_fx_dir}/bios_fixture_bad_sha.toml"
  RECOMP_FIXTURE_PROFILE="${_fx_dir}/bios_fixture.toml"
  RECOMP_TOOL="$<TARGET_FILE:psx_recomp>")
add_dependencies(core_recomp_bios psx_recomp)

# The translation scheme's shapes at the addresses of their worked examples.
psx_add_test(core_recomp_shapes SOURCES ${CMAKE_CURRENT_LIST_DIR}/recomp_shapes_systest.cpp DEPENDS recomp_shapes)
psx_add_recompiled_game(TARGET core_recomp_shapes EXE $<TARGET_PROPERTY:recomp_shapes,PSX_GUEST_EXE>
  SEEDS ${_recomp_guest}/recomp_shapes.seeds NAME recomp_shapes_game)
target_compile_definitions(core_recomp_shapes PRIVATE
  RECOMP_SHAPES_EXE="$<TARGET_PROPERTY:recomp_shapes,PSX_GUEST_EXE>")

# The other guest programs of the earlier tests: the DMA ordering-table program, the benchmark
# kernel and the demo workload, each compiled as the game unit.
foreach(_g dma_ot_guest interp_bench_kernel psx_demo_guest)
  if(TARGET ${_g})
    psx_add_test(core_recomp_${_g}_diff SOURCES ${CMAKE_CURRENT_LIST_DIR}/recomp_diff_systest.cpp DEPENDS ${_g})
    psx_add_recompiled_game(TARGET core_recomp_${_g}_diff EXE $<TARGET_PROPERTY:${_g},PSX_GUEST_EXE>
      SEEDS ${_recomp_guest}/self_loops.seeds DISCOVERY whole-image NAME ${_g}_game)
    target_compile_definitions(core_recomp_${_g}_diff PRIVATE
      RECOMP_GUEST_EXE="$<TARGET_PROPERTY:${_g},PSX_GUEST_EXE>")
    if(_g STREQUAL dma_ot_guest)
      target_compile_definitions(core_recomp_${_g}_diff PRIVATE RECOMP_PLAIN_CYCLES_AGREE=1)
    endif()
  endif()
endforeach()

# Image A: the open BIOS ROM of this build translated with its profile; the only image the
# binary holds, as in a build without a user ROM.
if(TARGET openbios AND TARGET openbios_profile)
  psx_add_test(core_recomp_openbios SOURCES ${CMAKE_CURRENT_LIST_DIR}/recomp_openbios_systest.cpp
    DEPENDS openbios openbios_profile)
  target_link_libraries(core_recomp_openbios PRIVATE openbios_compiled)
  target_compile_definitions(core_recomp_openbios PRIVATE
    RECOMP_OPENBIOS_ROM="$<TARGET_PROPERTY:openbios,OB_ROM>")
endif()
