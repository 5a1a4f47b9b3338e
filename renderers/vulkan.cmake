# The Vulkan renderer: headers from libvulkan-dev (the loader itself is opened through SDL at
# run time), and seven shader modules compiled from GLSL 450 at build time, checked with
# spirv-val and embedded as SPIR-V words.
find_path(PSX_VULKAN_INCLUDE vulkan/vulkan.h)
if(NOT PSX_VULKAN_INCLUDE)
  message(FATAL_ERROR "vulkan/vulkan.h not found: install the Debian package libvulkan-dev")
endif()
find_program(PSX_GLSLANG glslangValidator)
if(NOT PSX_GLSLANG)
  message(FATAL_ERROR "glslangValidator not found: install the Debian package glslang-tools")
endif()
find_program(PSX_SPIRV_VAL spirv-val)
if(NOT PSX_SPIRV_VAL)
  message(FATAL_ERROR "spirv-val not found: install the Debian package spirv-tools")
endif()
set(PSX_VK_SPV_DIR ${CMAKE_BINARY_DIR}/generated/renderers/vk)
file(MAKE_DIRECTORY ${PSX_VK_SPV_DIR})
set(_psx_vk_headers)
set(PSX_VK_SPV_FILES "" CACHE INTERNAL "the compiled Vulkan shader modules")
set(_psx_vk_spv_list)
foreach(pair geo.vert:spv_geo_vert geo.frag:spv_geo_frag geo_tex.vert:spv_geo_tex_vert geo_tex.frag:spv_geo_tex_frag
             blit.vert:spv_blit_vert blit.frag:spv_blit_frag pack.comp:spv_pack_comp)
  string(REPLACE ":" ";" _p ${pair})
  list(GET _p 0 _src)
  list(GET _p 1 _var)
  set(_in ${CMAKE_SOURCE_DIR}/renderers/vk/shaders/${_src})
  set(_spv ${PSX_VK_SPV_DIR}/${_var}.spv)
  set(_hdr ${PSX_VK_SPV_DIR}/${_var}.h)
  add_custom_command(OUTPUT ${_hdr} ${_spv}
    COMMAND ${PSX_GLSLANG} -V --target-env vulkan1.1 -o ${_spv} ${_in}
    COMMAND ${PSX_SPIRV_VAL} --target-env vulkan1.1 ${_spv}
    COMMAND ${PSX_GLSLANG} -V --target-env vulkan1.1 --vn ${_var} -o ${_hdr} ${_in}
    DEPENDS ${_in} ${CMAKE_SOURCE_DIR}/renderers/vk/shaders/walk.glsl
    COMMENT "SPIR-V ${_src}"
    VERBATIM)
  list(APPEND _psx_vk_headers ${_hdr})
  list(APPEND _psx_vk_spv_list ${_spv})
endforeach()
set(PSX_VK_SPV_FILES "${_psx_vk_spv_list}" CACHE INTERNAL "the compiled Vulkan shader modules")
add_custom_target(psx_vk_shaders DEPENDS ${_psx_vk_headers})
add_dependencies(psx_runtime psx_vk_shaders)
target_include_directories(psx_runtime PUBLIC ${PSX_VULKAN_INCLUDE})
