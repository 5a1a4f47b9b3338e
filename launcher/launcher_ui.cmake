# The launcher's screens: Debian's Dear ImGui (SDL2 and OpenGL3 back ends, FreeType builder) and the
# launcher's assets (pictures drawn by our generator, fonts copied from Debian's font packages),
# built into build/launcher_assets/assets and linked beside each program that opens the launcher.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
find_package(Freetype REQUIRED)
# Private: only the launcher's screens (and their tests, which add it themselves) see ImGui's headers.
target_link_libraries(psx_runtime PRIVATE PkgConfig::IMGUI Freetype::Freetype)

set(LAUNCHER_ASSET_DIR ${CMAKE_BINARY_DIR}/launcher_assets/assets)
set(_pics boxart pad pad_analog pad_digital brand_psx brand_mark verdict_ok verdict_warn verdict_bad verdict_none
  memcard cart_empty cart_red cart_blue cart_yellow cart_green)
set(_pic_files "")
foreach(p ${_pics})
  list(APPEND _pic_files ${LAUNCHER_ASSET_DIR}/img/${p}.tga)
endforeach()
find_program(PSX_PYTHON3 python3 REQUIRED)
add_custom_command(OUTPUT ${_pic_files}
  COMMAND ${PSX_PYTHON3} ${CMAKE_SOURCE_DIR}/launcher/ui/assets/make_pictures.py ${LAUNCHER_ASSET_DIR}/img
  DEPENDS ${CMAKE_SOURCE_DIR}/launcher/ui/assets/make_pictures.py
  COMMENT "Drawing the launcher's pictures")

set(_lato /usr/share/fonts/truetype/lato/Lato-Regular.ttf)
set(_cjk /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc)
set(_sym2 /usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf)
set(_sym /usr/share/fonts/truetype/noto/NotoSansSymbols-Regular.ttf)
foreach(f ${_lato} ${_cjk} ${_sym2} ${_sym})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "Launcher font ${f} is missing: run scripts/setup-debian.sh")
  endif()
endforeach()
find_program(PSX_PYFTSUBSET pyftsubset REQUIRED)
set(_fonts ${LAUNCHER_ASSET_DIR}/fonts)
add_custom_command(OUTPUT ${_fonts}/LatoLatin-Regular.ttf ${_fonts}/NotoSansSymbols2-Regular.ttf ${_fonts}/OpenMoji-black-glyf.ttf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_fonts}
  COMMAND ${CMAKE_COMMAND} -E copy ${_lato} ${_fonts}/LatoLatin-Regular.ttf
  COMMAND ${CMAKE_COMMAND} -E copy ${_sym2} ${_fonts}/NotoSansSymbols2-Regular.ttf
  COMMAND ${CMAKE_COMMAND} -E copy ${_sym} ${_fonts}/OpenMoji-black-glyf.ttf
  DEPENDS ${_lato} ${_sym2} ${_sym}
  COMMENT "Copying the launcher's fonts")
# The Japanese face: kana, punctuation, full-width forms and the first-level kanji of Shift JIS.
add_custom_command(OUTPUT ${_fonts}/NotoSansJP-Subset.ttf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_fonts}
  COMMAND ${PSX_PYTHON3} ${CMAKE_SOURCE_DIR}/launcher/ui/assets/japanese_codepoints.py ${CMAKE_BINARY_DIR}/launcher_assets/jp_unicodes.txt
  COMMAND ${PSX_PYFTSUBSET} ${_cjk} --font-number=0 --unicodes-file=${CMAKE_BINARY_DIR}/launcher_assets/jp_unicodes.txt
    --output-file=${_fonts}/NotoSansJP-Subset.ttf --no-hinting --layout-features=
  DEPENDS ${_cjk} ${CMAKE_SOURCE_DIR}/launcher/ui/assets/japanese_codepoints.py
  COMMENT "Cutting the launcher's Japanese font subset")
add_custom_target(launcher_assets ALL DEPENDS ${_pic_files} ${_fonts}/LatoLatin-Regular.ttf ${_fonts}/NotoSansJP-Subset.ttf)

# Links build/launcher_assets/assets as "assets" beside the target's executable.
function(launcher_assets_beside target)
  add_dependencies(${target} launcher_assets)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTARGET=${LAUNCHER_ASSET_DIR} -DLINK=$<TARGET_FILE_DIR:${target}>/assets
            -P ${CMAKE_SOURCE_DIR}/cmake/link_beside.cmake)
endfunction()
if(TARGET psxvarnok-game)
  launcher_assets_beside(psxvarnok-game)
endif()
