# GTE command vectors: an independent model (Python, standard library) computes the expected
# registers for seeded random states; the test runs the same states through gte_execute.
find_program(PSX_GTE_PYTHON3 python3 REQUIRED)
set(_gte_model ${CMAKE_CURRENT_LIST_DIR}/gte_reference_model.py)
set(_gte_vectors ${CMAKE_CURRENT_BINARY_DIR}/gte_reference_vectors.txt)
add_custom_command(OUTPUT ${_gte_vectors}
  COMMAND ${PSX_GTE_PYTHON3} ${_gte_model} --out ${_gte_vectors}
  DEPENDS ${_gte_model}
  COMMENT "GTE reference vectors")
add_custom_target(gte_reference_vectors DEPENDS ${_gte_vectors})
psx_add_test(core_gte_reference SOURCES ${CMAKE_CURRENT_LIST_DIR}/gte_reference_systest.cpp
  DEPENDS gte_reference_vectors)
target_compile_definitions(core_gte_reference PRIVATE GTE_VECTORS_FILE="${_gte_vectors}")
psx_add_test(core_gte_interp SOURCES ${CMAKE_CURRENT_LIST_DIR}/gte_interp_systest.cpp
  DEPENDS gte_reference_vectors)
target_compile_definitions(core_gte_interp PRIVATE GTE_VECTORS_FILE="${_gte_vectors}")
