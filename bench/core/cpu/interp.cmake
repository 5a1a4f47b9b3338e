# The interpreter benchmark runs a guest program built with the toolchain.
if(TARGET bench_interp AND TARGET interp_bench_kernel)
  add_dependencies(bench_interp interp_bench_kernel)
  target_compile_definitions(bench_interp PRIVATE
    PSX_INTERP_BENCH_EXE="$<TARGET_PROPERTY:interp_bench_kernel,PSX_GUEST_EXE>")
endif()
