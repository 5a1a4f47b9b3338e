# The demo through psxvarnok-game: the program, the demo's game TOML and disc.
if(TARGET bench_demo_headless)
  add_dependencies(bench_demo_headless psxvarnok-game)
  target_compile_definitions(bench_demo_headless PRIVATE PSX_GAME_BIN="$<TARGET_FILE:psxvarnok-game>"
    PSX_DEMO_GAME_TOML="${PSX_DEMO_GAME_TOML}" PSX_DEMO_DISC_CUE="${PSX_DEMO_DISC_CUE}")
endif()
