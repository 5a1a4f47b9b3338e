# The overlay compile script keeps its work folder under the output folder and clears those of
# killed runs.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME tools_compile_work_folder
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/compile_work_folder_check.py ${CMAKE_SOURCE_DIR})
endif()
