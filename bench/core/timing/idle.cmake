# The idle-skip benchmark runs the scheduler's guest test program.
if(TARGET bench_idle AND TARGET sched_irq_guest)
  add_dependencies(bench_idle sched_irq_guest)
  target_compile_definitions(bench_idle PRIVATE
    PSX_IDLE_BENCH_EXE="$<TARGET_PROPERTY:sched_irq_guest,PSX_GUEST_EXE>")
endif()
