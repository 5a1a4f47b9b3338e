# The interpreter benchmark runs a guest program built with the toolchain.
if(TARGET bench_interp AND TARGET interp_bench_kernel)
  add_dependencies(bench_interp interp_bench_kernel)
  target_compile_definitions(bench_interp PRIVATE
    PSX_INTERP_BENCH_EXE="${CMAKE_BINARY_DIR}/guest/isa_tests/interp_bench_kernel.exe")
endif()
