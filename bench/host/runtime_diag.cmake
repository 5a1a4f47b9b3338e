# The cadence diagnostics' cost through psxvarnok-game on the demo's game TOML and disc.
if(TARGET bench_runtime_diag)
  add_dependencies(bench_runtime_diag psxvarnok-game)
  target_compile_definitions(bench_runtime_diag PRIVATE PSX_GAME_BIN="$<TARGET_FILE:psxvarnok-game>"
    PSX_DEMO_GAME_TOML="${PSX_DEMO_GAME_TOML}" PSX_DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}")
endif()
