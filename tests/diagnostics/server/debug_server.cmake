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
