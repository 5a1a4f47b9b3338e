# Bounded libFuzzer runs of every target under tests/*/fuzz: one step builds them all with
# clang (ASan + UBSan) and makes their seeds, then each target runs for its share of the fuzz
# time. The script makes its own clang build, so the sanitizer tree need not run it (no-asan).
# scripts/fuzz-long.sh runs the same targets for longer by hand.
find_program(PSX_FUZZ_CLANGXX clang++)
if(PSX_FUZZ_CLANGXX)
  set(_fuzz_script ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh)
  set(_fuzz_work ${CMAKE_BINARY_DIR}/fuzz)
  file(GLOB _fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*/fuzz/*_fuzz.cpp)
  list(LENGTH _fuzz_sources _fuzz_count)
  # About forty seconds of fuzzing in all, spread over the targets.
  math(EXPR _fuzz_seconds "40 / ${_fuzz_count}")
  if(_fuzz_seconds LESS 4)
    set(_fuzz_seconds 4)
  endif()
  add_test(NAME Fuzz.Build COMMAND sh ${_fuzz_script} build ${CMAKE_SOURCE_DIR} ${_fuzz_work} ${CMAKE_BINARY_DIR})
  set_tests_properties(Fuzz.Build PROPERTIES FIXTURES_SETUP psx_fuzz LABELS "fuzz;no-asan" TIMEOUT 900
    ENVIRONMENT "PSX_FUZZ_CXX=${PSX_FUZZ_CLANGXX}")
  foreach(_src ${_fuzz_sources})
    get_filename_component(_name ${_src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" _name ${_name})
    add_test(NAME Fuzz.${_name} COMMAND sh ${_fuzz_script} run ${CMAKE_SOURCE_DIR} ${_fuzz_work} ${_name})
    set_tests_properties(Fuzz.${_name} PROPERTIES FIXTURES_REQUIRED psx_fuzz LABELS "fuzz;no-asan" TIMEOUT 300
      ENVIRONMENT "PSX_FUZZ_SECONDS=${_fuzz_seconds}")
  endforeach()
endif()
