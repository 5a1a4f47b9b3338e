# The emoji tests read the colour emoji font from the launcher's assets; the sprite test builds
# ImGui text-field callback records itself.
foreach(_t launcher_emoji_test launcher_sprites_test)
  if(TARGET ${_t})
    add_dependencies(${_t} launcher_emoji_assets)
  endif()
endforeach()
if(TARGET launcher_sprites_test)
  target_link_libraries(launcher_sprites_test PRIVATE PkgConfig::IMGUI)
endif()
