# The emoji benchmark opens the launcher window and reads the colour emoji font from its assets.
if(TARGET bench_launcher_emoji)
  launcher_assets_beside(bench_launcher_emoji)
  target_link_libraries(bench_launcher_emoji PRIVATE PkgConfig::IMGUI)
endif()
