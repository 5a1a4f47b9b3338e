# Guest programs under the scheduler: interrupt delivery, idle skip, threads.
psx_add_test(core_sched_guest SOURCES core/sched/sched_guest_systest.cpp
  LIBS psx_test_support DEPENDS sched_irq_guest)
target_compile_definitions(core_sched_guest PRIVATE
  SCHED_GUEST_EXE="$<TARGET_PROPERTY:sched_irq_guest,PSX_GUEST_EXE>"
  SCHED_GUEST_MAP="$<TARGET_PROPERTY:sched_irq_guest,PSX_GUEST_MAP>")
