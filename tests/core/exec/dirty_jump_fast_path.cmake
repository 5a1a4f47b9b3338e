# The interpreter's fast path across jumps against the block-by-block route.
psx_add_test(core_dirty_jump_fast_path SOURCES core/exec/dirty_jump_fast_path_systest.cpp
  LIBS psx_test_support DEPENDS sched_irq_guest)
target_compile_definitions(core_dirty_jump_fast_path PRIVATE
  SCHED_GUEST_EXE="$<TARGET_PROPERTY:sched_irq_guest,PSX_GUEST_EXE>")
