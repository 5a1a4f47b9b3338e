# psxvarnok-game run headless on the demo disc and stopped with SIGINT / SIGTERM.
if(TARGET psxvarnok-game AND DEFINED PSX_DEMO_GAME_TOML AND DEFINED PSX_DEMO_DISC_CUE)
  psx_add_test(diagnostics_game_signals SOURCES diagnostics/game_signals_systest.cpp
    DEPENDS psxvarnok-game psx_demo_disc psx_demo_game_toml)
  target_compile_definitions(diagnostics_game_signals PRIVATE
    PSX_GAME_BIN="$<TARGET_FILE:psxvarnok-game>"
    PSX_DEMO_TOML="${PSX_DEMO_GAME_TOML}"
    PSX_DEMO_CUE="${PSX_DEMO_DISC_CUE}")
endif()
