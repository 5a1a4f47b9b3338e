# The launcher mod provider, driven by a plain-C harness as the launcher drives it.
psx_add_test(mods_provider SOURCES ${CMAKE_CURRENT_LIST_DIR}/mod_provider_systest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/provider_harness.c LIBS psx_test_support)
target_include_directories(mods_provider PRIVATE ${CMAKE_SOURCE_DIR})
