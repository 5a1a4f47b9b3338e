# The host tools on bad arguments and inputs they cannot use: one line, exit status 2 or 1,
# no signal and no temporary left behind.
psx_add_test(tools_tool_arguments SOURCES ${CMAKE_CURRENT_LIST_DIR}/tool_arguments_systest.cpp
  DEPENDS psx_mkdisc psxexe biosrom psx_recomp confighash)
target_compile_definitions(tools_tool_arguments PRIVATE
  MKDISC_TOOL="$<TARGET_FILE:psx_mkdisc>"
  PSXEXE_TOOL="$<TARGET_FILE:psxexe>"
  BIOSROM_TOOL="$<TARGET_FILE:biosrom>"
  RECOMP_TOOL="$<TARGET_FILE:psx_recomp>"
  CONFIGHASH_TOOL="$<TARGET_FILE:confighash>")
