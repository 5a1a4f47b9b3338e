# psxvarnok-game run as a program on the demo disc: boot to compiled game code, signals, exit
# trace, start-up failures, PAL timing, files planted above the executable.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME host_startup_system
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/startup_systest.py $<TARGET_FILE:psxvarnok-game>
    ${PSX_DEMO_GAME_TOML} ${PSX_DEMO_DISC_CUE} ${PSX_DEMO_DISC_PAL_CUE})
set_tests_properties(host_startup_system PROPERTIES LABELS "no-asan" TIMEOUT 300)
