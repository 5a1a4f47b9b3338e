# Every built-in plugin switched on by a real package beside psxvarnok-game and seen in the
# demo's run: its message, the line device set-up prints from the value, the frame it changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME mods_builtin_plugins_system
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/builtin_plugins_systest.py $<TARGET_FILE:psxvarnok-game>
    ${PSX_DEMO_GAME_TOML} ${PSX_DEMO_DISC_CUE})
set_tests_properties(mods_builtin_plugins_system PROPERTIES LABELS "no-asan" TIMEOUT 600)
