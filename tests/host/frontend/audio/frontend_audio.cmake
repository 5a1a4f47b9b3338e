# Audio output through SDL's disk driver: stream mode with a real-time sine measured in Python
# (run alone: the disk device's clock is the host's sleep),
# and legacy mode on a paused device (pump arithmetic, queue cap, fade-in, volume, and the
# load-acceleration and movie-skip gate over a scripted load).
add_executable(host_frontend_audio ${CMAKE_CURRENT_LIST_DIR}/frontend_audio_systest.cpp)
target_link_libraries(host_frontend_audio PRIVATE psx_runtime psx_test_support GTest::gtest_main)
target_include_directories(host_frontend_audio PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(host_frontend_audio PRIVATE PSX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  PSX_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_test(NAME host_frontend_audio_stream
  COMMAND $<TARGET_FILE:host_frontend_audio> --gtest_filter=AudioStream.*
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(host_frontend_audio_stream PROPERTIES TIMEOUT 60 RUN_SERIAL TRUE ENVIRONMENT
  "SDL_AUDIODRIVER=disk;SDL_DISKAUDIOFILE=${CMAKE_CURRENT_BINARY_DIR}/host_frontend_audio_stream.raw;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/host/frontend/frontend_lsan.supp")
add_test(NAME host_frontend_audio_legacy
  COMMAND $<TARGET_FILE:host_frontend_audio> --gtest_filter=AudioLegacy.*
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(host_frontend_audio_legacy PROPERTIES TIMEOUT 60 ENVIRONMENT
  "SDL_AUDIODRIVER=disk;SDL_DISKAUDIOFILE=${CMAKE_CURRENT_BINARY_DIR}/host_frontend_audio_legacy.raw;PSXVARNOK_AUDIO_LEGACY=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/host/frontend/frontend_lsan.supp")
