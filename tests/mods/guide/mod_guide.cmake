# The modder's guide against the program: its own lines (installing and running the worked package,
# the state file, the disc hash and the sector listing) run as written in a copy of the checkout's
# layout and do what the guide says; the worked package it quotes is the one in the tree.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME mods_guide_worked_package
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/mod_guide_systest.py $<TARGET_FILE:psxvarnok-game>
    ${PSX_DEMO_GAME_TOML} ${CMAKE_SOURCE_DIR})
set_tests_properties(mods_guide_worked_package PROPERTIES LABELS "no-asan" TIMEOUT 300)
