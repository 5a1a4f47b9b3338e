# The controller view and mods page tests build ImGui frames themselves.
foreach(_t launcher_mods_page_test launcher_controller_view_test)
  if(TARGET ${_t})
    target_link_libraries(${_t} PRIVATE PkgConfig::IMGUI)
  endif()
endforeach()
if(TARGET launcher_controller_view_test)
  target_sources(launcher_controller_view_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/frontend_reader_probe.cpp)
endif()
