# Widened view angles and view cones: an independent model (Python, standard library) writes the
# vectors; the test runs them through the runtime.
find_program(PSX_WS_PYTHON3 python3 REQUIRED)
set(_ws_cone_model ${CMAKE_CURRENT_LIST_DIR}/ws_cone_model.py)
set(_ws_cone_vectors ${CMAKE_CURRENT_BINARY_DIR}/ws_cone_vectors.txt)
add_custom_command(OUTPUT ${_ws_cone_vectors}
  COMMAND ${PSX_WS_PYTHON3} ${_ws_cone_model} --out ${_ws_cone_vectors}
  DEPENDS ${_ws_cone_model}
  COMMENT "Widescreen cone vectors")
add_custom_target(ws_cone_vectors DEPENDS ${_ws_cone_vectors})
psx_add_test(gpu_ws_cone_vectors SOURCES ${CMAKE_CURRENT_LIST_DIR}/ws_cone_systest.cpp
  DEPENDS ws_cone_vectors)
target_compile_definitions(gpu_ws_cone_vectors PRIVATE WS_CONE_VECTORS_FILE="${_ws_cone_vectors}")
