# The run report after a fatal halt in the middle of the demo lists the functions it ran last.
if(TARGET psx_demo_disc AND TARGET psx_demo_game_unit AND TARGET openbios_profile)
  psx_add_test(diagnostics_recent_fn SOURCES ${CMAKE_CURRENT_LIST_DIR}/recent_fn_systest.cpp
    LIBS psx_test_support psx_demo_game_unit
    DEPENDS openbios openbios_profile psx_demo_disc)
  target_link_libraries(diagnostics_recent_fn PRIVATE openbios_compiled)
  target_compile_definitions(diagnostics_recent_fn PRIVATE
    DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}"
    DEMO_MAP="$<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_MAP>")
endif()
