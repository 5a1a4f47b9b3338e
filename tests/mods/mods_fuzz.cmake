# Short libFuzzer runs over the manifest and selection-file readers and the ZIP/DEFLATE reader.
# The script makes its own clang build with ASan and UBSan, so the sanitizer tree need not run
# it again (no-asan).
find_program(PSX_FUZZ_CLANGXX clang++)
if(PSX_FUZZ_CLANGXX)
  add_test(NAME ModsFuzz.ManifestAndZip
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/mods/fuzz/run_fuzz.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/mods_fuzz)
  set_tests_properties(ModsFuzz.ManifestAndZip PROPERTIES
    LABELS "fuzz;no-asan" TIMEOUT 300 ENVIRONMENT "PSX_FUZZ_CXX=${PSX_FUZZ_CLANGXX}")
endif()
