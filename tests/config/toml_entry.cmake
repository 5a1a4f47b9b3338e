# No TOML read bypasses the checked entry in config/toml_input.h.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME config_toml_single_entry
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/toml_entry_check.py ${CMAKE_SOURCE_DIR})
endif()
