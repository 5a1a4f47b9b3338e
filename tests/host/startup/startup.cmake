# psxvarnok-game run as a program on the demo disc: boot to compiled game code, signals, exit
# trace, start-up failures, PAL timing, files planted above the executable.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME host_startup_system
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/startup_systest.py $<TARGET_FILE:psxvarnok-game>
    ${PSX_DEMO_GAME_TOML} ${PSX_DEMO_DISC_CUE} ${PSX_DEMO_DISC_PAL_CUE})
set_tests_properties(host_startup_system PROPERTIES LABELS "no-asan" TIMEOUT 300)

# Two programs on one card folder: the second leaves the first's cards alone.
add_test(NAME host_startup_shared_cards
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/shared_cards_systest.py $<TARGET_FILE:psxvarnok-game>
    ${PSX_DEMO_GAME_TOML} ${PSX_DEMO_DISC_CUE} ${CMAKE_SOURCE_DIR}/tests/devices/sio/memcard_card.py)
set_tests_properties(host_startup_shared_cards PROPERTIES LABELS "no-asan" TIMEOUT 300)

# Disc images cut short: a raw track file lacking part of its last sector boots; a cut before
# what the BIOS reads of the boot file is named.
add_test(NAME host_startup_cut_disc
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/cut_disc_systest.py $<TARGET_FILE:psxvarnok-game>
    ${PSX_DEMO_GAME_TOML} ${PSX_DEMO_DISC_CUE} $<TARGET_FILE:psx_mkdisc>)
set_tests_properties(host_startup_cut_disc PROPERTIES LABELS "no-asan" TIMEOUT 300)
