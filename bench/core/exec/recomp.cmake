# Compiled-versus-interpreted benchmark: the interpreter benchmark's guest program, translated
# into bench_recomp as its game unit.
if(TARGET bench_recomp AND TARGET interp_bench_kernel)
  include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
  add_dependencies(bench_recomp interp_bench_kernel)
  psx_add_recompiled_game(TARGET bench_recomp EXE $<TARGET_PROPERTY:interp_bench_kernel,PSX_GUEST_EXE>
    SEEDS ${CMAKE_SOURCE_DIR}/guest/recomp_tests/self_loops.seeds NAME bench_kernel_game)
  target_compile_definitions(bench_recomp PRIVATE
    PSX_RECOMP_BENCH_EXE="$<TARGET_PROPERTY:interp_bench_kernel,PSX_GUEST_EXE>")
endif()
