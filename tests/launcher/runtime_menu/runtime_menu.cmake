# The runtime menu's ImGui renderer test builds ImGui frames itself.
if(TARGET launcher_runtime_ui_imgui_test)
  target_link_libraries(launcher_runtime_ui_imgui_test PRIVATE PkgConfig::IMGUI)
endif()
