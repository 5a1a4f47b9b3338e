# The rasterizer's float interpolation must round each operation on its own (no fused
# multiply-add), whatever the target CPU, so pixels match on every build.
file(GLOB _gpu_float_srcs ${CMAKE_SOURCE_DIR}/gpu/sw_*.cpp)
set_source_files_properties(${_gpu_float_srcs} PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
