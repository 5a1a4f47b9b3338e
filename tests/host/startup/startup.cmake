# psxvarnok-game run as a program on the demo disc: boot to compiled game code, signals, exit
# trace, start-up failures, PAL timing, files planted above the executable.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME host_startup_system
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/startup_systest.py $<TARGET_FILE:psxvarnok-game>
    ${PSX_DEMO_GAME_TOML} ${PSX_DEMO_DISC_CUE} ${PSX_DEMO_DISC_PAL_CUE})
set_tests_properties(host_startup_system PROPERTIES LABELS "no-asan" TIMEOUT 300)

# Every file the program opens made a FIFO, a socket or a link to one or to /dev/zero: refused
# where it is opened, said in one line, and no run waits on it (the windowed ones under Xvfb).
add_test(NAME host_startup_special_files
  COMMAND ${PSX_XVFB_RUN} -a -s "-screen 0 1280x720x24" ${Python3_EXECUTABLE}
    ${CMAKE_CURRENT_LIST_DIR}/special_files_systest.py $<TARGET_FILE:psxvarnok-game>
    ${PSX_DEMO_GAME_TOML} ${PSX_DEMO_DISC_CUE})
set_tests_properties(host_startup_special_files PROPERTIES LABELS "no-asan" TIMEOUT 600)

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
