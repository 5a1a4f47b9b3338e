# The modder's guide against the program: the worked package it quotes is the one in the tree,
# and installed as the guide says it changes the demo's TTY text as the guide says.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME mods_guide_worked_package
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/mod_guide_systest.py $<TARGET_FILE:psxvarnok-game>
    ${PSX_DEMO_GAME_TOML} ${CMAKE_SOURCE_DIR})
set_tests_properties(mods_guide_worked_package PROPERTIES LABELS "no-asan" TIMEOUT 300)
