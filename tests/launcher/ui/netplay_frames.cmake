# The netplay screens' frame tests build ImGui frames themselves.
if(TARGET launcher_netplay_frames_test)
  target_link_libraries(launcher_netplay_frames_test PRIVATE PkgConfig::IMGUI)
endif()
