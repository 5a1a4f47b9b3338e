# The debug server started in the test process over the headless demo boot, driven by a Python
# client (standard library only) over real TCP connections.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  find_program(PSX_DBG_PYTHON3 python3 REQUIRED)
  psx_add_test(diagnostics_debug_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/debug_server_systest.cpp
    LIBS psx_test_support psx_demo_game_unit
    DEPENDS openbios openbios_profile psx_demo_disc)
  target_link_libraries(diagnostics_debug_server PRIVATE openbios_compiled)
  target_compile_definitions(diagnostics_debug_server PRIVATE
    DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}"
    DEBUG_CLIENT_PY="${CMAKE_CURRENT_LIST_DIR}/debug_client.py"
    PYTHON3_BIN="${PSX_DBG_PYTHON3}")
endif()


# The device, trace and log command families over the same demo boot, with cards mounted.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  psx_add_test(diagnostics_debug_server_devices SOURCES ${CMAKE_CURRENT_LIST_DIR}/debug_devices_systest.cpp
    LIBS psx_test_support psx_demo_game_unit
    DEPENDS openbios openbios_profile psx_demo_disc)
  target_link_libraries(diagnostics_debug_server_devices PRIVATE openbios_compiled)
  target_compile_definitions(diagnostics_debug_server_devices PRIVATE
    DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}"
    DEBUG_CLIENT_PY="${CMAKE_CURRENT_LIST_DIR}/debug_client.py"
    PYTHON3_BIN="${PSX_DBG_PYTHON3}")
endif()

# The later command families over the same boot, with a savestate slot folder, the independent
# PNG decoder and savestate reader, and a child process of the test binary for quit.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  psx_add_test(diagnostics_debug_server_families SOURCES ${CMAKE_CURRENT_LIST_DIR}/debug_server_families_systest.cpp
    LIBS psx_test_support psx_demo_game_unit
    DEPENDS openbios openbios_profile psx_demo_disc)
  target_link_libraries(diagnostics_debug_server_families PRIVATE openbios_compiled)
  target_compile_definitions(diagnostics_debug_server_families PRIVATE
    DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}"
    DEBUG_CLIENT_PY="${CMAKE_CURRENT_LIST_DIR}/debug_client.py"
    PST_READER="${CMAKE_SOURCE_DIR}/tests/state/pst_reader.py")
endif()

# The screenshot command under the OpenGL renderer on a real GL context (llvmpipe under Xvfb);
# its Vulkan case runs from tests/renderers/vk/vk.cmake, with the Vulkan test environment.
if(PSX_XVFB_RUN)
  add_executable(diagnostics_debug_server_gl_shot ${CMAKE_CURRENT_LIST_DIR}/debug_server_gl_shot_systest.cpp)
  target_link_libraries(diagnostics_debug_server_gl_shot PRIVATE psx_runtime psx_test_support GTest::gtest_main)
  target_include_directories(diagnostics_debug_server_gl_shot PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(diagnostics_debug_server_gl_shot PRIVATE PSX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PSX_BINARY_DIR="${CMAKE_BINARY_DIR}" DEBUG_CLIENT_PY="${CMAKE_CURRENT_LIST_DIR}/debug_client.py")
  add_test(NAME diagnostics_debug_server_gl_shot
    COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x720x24" $<TARGET_FILE:diagnostics_debug_server_gl_shot>
      --gtest_filter=DebugServerGlShot.*)
  set_tests_properties(diagnostics_debug_server_gl_shot PROPERTIES
    ENVIRONMENT "GALLIUM_DRIVER=llvmpipe;LIBGL_ALWAYS_SOFTWARE=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/renderers/gl_lsan.supp"
    TIMEOUT 120)
endif()

# Requests that once froze the game, replaced a user's file, wrote invalid JSON, passed the reply
# cap or held other clients up, with the demo running, and a stop signal while a client trickles
# (a child process of the faults binary); and a seeded request fuzz over every command name (in
# the bounded fuzz label). A Python client with the standard JSON parser.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  foreach(_round faults request_fuzz)
    set(_labels "")
    if(_round STREQUAL request_fuzz)
      set(_labels fuzz)
    endif()
    psx_add_test(diagnostics_debug_server_${_round} SOURCES ${CMAKE_CURRENT_LIST_DIR}/debug_server_faults_systest.cpp
      LIBS psx_test_support psx_demo_game_unit
      DEPENDS openbios openbios_profile psx_demo_disc
      LABELS "${_labels}")
    target_link_libraries(diagnostics_debug_server_${_round} PRIVATE openbios_compiled)
    target_compile_definitions(diagnostics_debug_server_${_round} PRIVATE
      DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}"
      FAULTS_CLIENT_PY="${CMAKE_CURRENT_LIST_DIR}/faults_client.py"
      SERVER_SOURCES="${CMAKE_SOURCE_DIR}/diagnostics/server"
      PYTHON3_BIN="${PSX_DBG_PYTHON3}")
  endforeach()
  target_compile_definitions(diagnostics_debug_server_faults PRIVATE FAULT_ROUNDS="faults truncate"
    FAULTS_FIXTURE=DebugServerFaults)
  target_compile_definitions(diagnostics_debug_server_request_fuzz PRIVATE FAULT_ROUNDS="fuzz 99 3000"
    FAULTS_FIXTURE=DebugServerRequestFuzz)
endif()
