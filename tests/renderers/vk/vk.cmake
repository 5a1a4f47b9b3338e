# The Vulkan renderer on lavapipe under Xvfb with the validation layer on: any validation
# message fails the entry.
set(PSX_VK_ICD /usr/share/vulkan/icd.d/lvp_icd.x86_64.json)
set(PSX_VK_TEST_ENV "VK_ICD_FILENAMES=${PSX_VK_ICD}" "VK_DRIVER_FILES=${PSX_VK_ICD}"
  "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/vk_lsan.supp")
set(PSX_VK_VALIDATION_FAIL "Validation Error|Validation Warning|VUID-")
add_executable(renderers_vk_replay ${CMAKE_CURRENT_LIST_DIR}/vk_replay_systest.cpp)
target_link_libraries(renderers_vk_replay PRIVATE psx_runtime psx_test_support GTest::gtest_main)
target_include_directories(renderers_vk_replay PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(renderers_vk_replay PRIVATE PSX_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_test(NAME renderers_vk_replay
  COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1920x1600x24" $<TARGET_FILE:renderers_vk_replay>
    --gtest_filter=-VkNoDriver.*)
set_tests_properties(renderers_vk_replay PROPERTIES ENVIRONMENT "${PSX_VK_TEST_ENV}" TIMEOUT 600
  FAIL_REGULAR_EXPRESSION "${PSX_VK_VALIDATION_FAIL}")
add_test(NAME renderers_vk_no_driver
  COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 640x480x24" $<TARGET_FILE:renderers_vk_replay>
    --gtest_filter=VkNoDriver.*)
set_tests_properties(renderers_vk_no_driver PROPERTIES
  ENVIRONMENT "VK_ICD_FILENAMES=/nonexistent/no_driver.json;VK_DRIVER_FILES=/nonexistent/no_driver.json;PSX_VK_EXPECT_NO_DRIVER=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/vk_lsan.supp" TIMEOUT 120)

# The debug server's screenshot and buffer dump under the Vulkan renderer (the program is the
# OpenGL screenshot test's, tests/diagnostics/server/debug_server.cmake).
if(TARGET diagnostics_debug_server_gl_shot)
  add_test(NAME diagnostics_debug_server_vk_shot
    COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x720x24" $<TARGET_FILE:diagnostics_debug_server_gl_shot>
      --gtest_filter=DebugServerVkShot.*)
  set_tests_properties(diagnostics_debug_server_vk_shot PROPERTIES ENVIRONMENT "${PSX_VK_TEST_ENV}" TIMEOUT 120
    FAIL_REGULAR_EXPRESSION "${PSX_VK_VALIDATION_FAIL}")
endif()

# Every embedded module passes spirv-val for Vulkan 1.1.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME renderers_vk_spirv_val
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/spirv_val_all.py ${PSX_SPIRV_VAL} ${PSX_VK_SPV_FILES})
set_tests_properties(renderers_vk_spirv_val PROPERTIES TIMEOUT 60)

# The demo through psxvarnok-game with --renderer vulkan.
if(TARGET psxvarnok-game AND PSX_DEMO_GAME_TOML)
  add_test(NAME renderers_vk_demo
    COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x720x24" ${Python3_EXECUTABLE}
      ${CMAKE_CURRENT_LIST_DIR}/vk_demo_systest.py $<TARGET_FILE:psxvarnok-game> ${PSX_DEMO_GAME_TOML}
      ${PSX_DEMO_DISC_CUE})
  set_tests_properties(renderers_vk_demo PROPERTIES ENVIRONMENT "${PSX_VK_TEST_ENV}" LABELS "no-asan" TIMEOUT 900
    FAIL_REGULAR_EXPRESSION "${PSX_VK_VALIDATION_FAIL}")
endif()
