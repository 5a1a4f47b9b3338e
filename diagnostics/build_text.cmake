# The build text of the run report: channel, commit count and abbreviated commit id, taken from
# git when the tree is configured ("dev-0-g0000000" outside a git checkout).
set(_psx_count 0)
set(_psx_commit 0000000)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE _out RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(_rc EQUAL 0 AND _out MATCHES "^[0-9]+$")
    set(_psx_count ${_out})
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE _out RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(_rc EQUAL 0 AND _out MATCHES "^[0-9a-f]+$")
    set(_psx_commit ${_out})
  endif()
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/diagnostics/run_report.cpp PROPERTIES
  COMPILE_DEFINITIONS "PSX_BUILD_TEXT=\"dev-${_psx_count}-g${_psx_commit}\"")
