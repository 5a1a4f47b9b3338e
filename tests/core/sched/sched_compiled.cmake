# The scheduler's guest program translated into the test binary as its game
# unit: interrupt delivery from compiled code against the interpreted run.
include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)
psx_add_test(core_sched_compiled SOURCES core/sched/sched_compiled_systest.cpp
  LIBS psx_test_support DEPENDS sched_irq_guest)
psx_add_recompiled_game(TARGET core_sched_compiled EXE $<TARGET_PROPERTY:sched_irq_guest,PSX_GUEST_EXE>
  SEEDS ${CMAKE_SOURCE_DIR}/guest/sched_tests/sched_irq.seeds MAP $<TARGET_PROPERTY:sched_irq_guest,PSX_GUEST_MAP>
  NAME sched_irq_game)
target_compile_definitions(core_sched_compiled PRIVATE
  SCHED_GUEST_EXE="$<TARGET_PROPERTY:sched_irq_guest,PSX_GUEST_EXE>"
  SCHED_GUEST_MAP="$<TARGET_PROPERTY:sched_irq_guest,PSX_GUEST_MAP>")
