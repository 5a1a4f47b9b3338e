# Whole-system benchmark: the open BIOS translated as image A boots, from the reset vector, a ROM
# that carries the benchmark's guest program embedded; the CPU-bound program is also translated
# into the benchmark as its game unit for the compiled figure.
if(TARGET bench_system AND TARGET bench_cpu AND TARGET bench_spin AND TARGET openbios_profile)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
  set(_ob ${CMAKE_BINARY_DIR}/guest/bios)
  set(_roms)
  foreach(p cpu spin)
    set(_rom ${CMAKE_CURRENT_BINARY_DIR}/openbios_bench_${p}.bin)
    add_custom_command(OUTPUT ${_rom}
      COMMAND $<TARGET_FILE:biosrom> --reset ${_ob}/ob_reset.bin --shell ${_ob}/ob_shell.bin
        --kernel ${_ob}/ob_kernel.bin --embed $<TARGET_PROPERTY:bench_${p},PSX_GUEST_EXE> -o ${_rom}
      DEPENDS openbios biosrom bench_${p} $<TARGET_PROPERTY:bench_${p},PSX_GUEST_EXE>
        ${_ob}/ob_reset.bin ${_ob}/ob_shell.bin ${_ob}/ob_kernel.bin
      COMMENT "Benchmark ROM with bench_${p}"
      VERBATIM)
    list(APPEND _roms ${_rom})
  endforeach()
  add_custom_target(bench_system_roms DEPENDS ${_roms})
  add_dependencies(bench_system bench_system_roms)
  get_target_property(_bench_profile openbios OB_PROFILE)
  target_link_libraries(bench_system PRIVATE openbios_compiled)
  psx_add_recompiled_game(TARGET bench_system EXE $<TARGET_PROPERTY:bench_cpu,PSX_GUEST_EXE>
    SEEDS ${CMAKE_SOURCE_DIR}/guest/recomp_tests/self_loops.seeds
    MAP $<TARGET_PROPERTY:bench_cpu,PSX_GUEST_MAP> NAME bench_cpu_game)
  target_sources(bench_system PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/boot_harness.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/bios_boot_runner.cpp)
  target_include_directories(bench_system PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(bench_system PRIVATE
    BENCH_CPU_EXE="$<TARGET_PROPERTY:bench_cpu,PSX_GUEST_EXE>"
    BENCH_CPU_ROM="${CMAKE_CURRENT_BINARY_DIR}/openbios_bench_cpu.bin"
    BENCH_SPIN_ROM="${CMAKE_CURRENT_BINARY_DIR}/openbios_bench_spin.bin")
endif()
