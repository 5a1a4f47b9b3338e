# Makes LINK a symbolic link to TARGET unless it already is one. Several executables of one folder
# link the same name after they build, side by side: a link another build made first is not an error.
if(IS_SYMLINK "${LINK}")
  return()
endif()
file(CREATE_LINK "${TARGET}" "${LINK}" RESULT _r SYMBOLIC)
if(NOT _r EQUAL 0 AND NOT IS_SYMLINK "${LINK}")
  message(FATAL_ERROR "cannot link ${LINK} to ${TARGET}: ${_r}")
endif()
