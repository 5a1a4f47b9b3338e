# psx_demo: the guest demo program (guest/demo) run under the interpreter. The program's path
# is baked in; a path argument overrides it.
add_executable(psx_demo ${CMAKE_CURRENT_LIST_DIR}/psx_demo_main.cpp)
target_link_libraries(psx_demo PRIVATE psx_runtime)
set_target_properties(psx_demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host)
# The guest target is defined later (guest/ is added after the component folders); both the
# generator expression and the dependency are resolved at generate time.
target_compile_definitions(psx_demo PRIVATE
  PSX_DEMO_EXE_PATH="$<TARGET_PROPERTY:psx_demo_guest,PSX_GUEST_EXE>")
add_dependencies(psx_demo psx_demo_guest)
