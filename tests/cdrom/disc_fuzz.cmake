# Short libFuzzer runs over the cue sheet parser and the CHD container reader. The script makes
# its own clang build with ASan and UBSan, so the sanitizer tree need not run it again (no-asan).
find_program(PSX_FUZZ_CLANGXX clang++)
if(PSX_FUZZ_CLANGXX)
  add_test(NAME DiscFuzz.CueSheetAndChdContainer
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/cdrom/fuzz/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/disc_fuzz)
  set_tests_properties(DiscFuzz.CueSheetAndChdContainer PROPERTIES
    LABELS "fuzz;no-asan" TIMEOUT 300 ENVIRONMENT "PSX_FUZZ_CXX=${PSX_FUZZ_CLANGXX}")
endif()
