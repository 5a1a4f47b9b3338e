# The translator as a program: its inputs (game TOML, patches, seeds files) and the C it writes,
# compiled here by tcc as well.
find_program(PSX_RECOMP_TCC tcc REQUIRED)
psx_add_test(tools_recomp_tool SOURCES ${CMAKE_CURRENT_LIST_DIR}/recomp_tool_systest.cpp
  DEPENDS psx_recomp recomp_shapes)
target_compile_definitions(tools_recomp_tool PRIVATE
  RECOMP_TOOL="$<TARGET_FILE:psx_recomp>"
  RECOMP_TCC="${PSX_RECOMP_TCC}"
  RECOMP_SHAPES_EXE="$<TARGET_PROPERTY:recomp_shapes,PSX_GUEST_EXE>"
  RECOMP_SHAPES_SEEDS="${CMAKE_SOURCE_DIR}/guest/recomp_tests/recomp_shapes.seeds")
