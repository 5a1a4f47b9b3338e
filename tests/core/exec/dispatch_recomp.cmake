# A translated guest program run through the dispatcher: the compiled game rows reached by the
# dirty-RAM route under the text guard, against the interpreter.
include(${CMAKE_SOURCE_DIR}/cmake/PsxRecomp.cmake)

psx_add_test(core_dispatch_recomp SOURCES ${CMAKE_CURRENT_LIST_DIR}/dispatch_recomp_systest.cpp DEPENDS recomp_mix)
psx_add_recompiled_game(TARGET core_dispatch_recomp EXE $<TARGET_PROPERTY:recomp_mix,PSX_GUEST_EXE>
  SEEDS ${CMAKE_SOURCE_DIR}/guest/recomp_tests/recomp_mix.seeds MAP $<TARGET_PROPERTY:recomp_mix,PSX_GUEST_MAP>
  NAME dispatch_recomp_mix_game)
target_compile_definitions(core_dispatch_recomp PRIVATE
  DISPATCH_GUEST_EXE="$<TARGET_PROPERTY:recomp_mix,PSX_GUEST_EXE>")
