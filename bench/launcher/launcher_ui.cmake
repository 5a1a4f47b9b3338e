# The launcher benchmarks open the launcher window: its fonts and pictures sit beside them.
foreach(_b bench_launcher_frame bench_launcher_window)
  if(TARGET ${_b})
    launcher_assets_beside(${_b})
  endif()
endforeach()
