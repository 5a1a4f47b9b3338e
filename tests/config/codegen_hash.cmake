# The confighash program against the reference script, so the tool is built before it runs.
psx_add_test(config_codegen_tool SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_tool_systest.cpp DEPENDS confighash)
