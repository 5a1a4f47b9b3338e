# Colour emoji of the launcher: the colour emoji font beside the other fonts, the country-flag sheet
# drawn from it at build time by our own tool over the same FreeType back end, and a check that no
# launcher font maps the private-use range the emoji sprites draw as.
set(_color_emoji /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf)
if(NOT EXISTS ${_color_emoji})
  message(FATAL_ERROR "Colour emoji font ${_color_emoji} is missing: run scripts/setup-debian.sh")
endif()
add_custom_command(OUTPUT ${_fonts}/NotoColorEmoji.ttf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_fonts}
  COMMAND ${CMAKE_COMMAND} -E copy ${_color_emoji} ${_fonts}/NotoColorEmoji.ttf
  DEPENDS ${_color_emoji}
  COMMENT "Copying the launcher's colour emoji font")

add_executable(launcher_make_flags ${CMAKE_SOURCE_DIR}/launcher/emoji/make_flags_main.cpp
  ${CMAKE_SOURCE_DIR}/launcher/emoji/render.cpp ${CMAKE_SOURCE_DIR}/launcher/emoji/flags.cpp)
target_include_directories(launcher_make_flags PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(launcher_make_flags PRIVATE Freetype::Freetype)
add_custom_command(OUTPUT ${LAUNCHER_ASSET_DIR}/img/flags.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LAUNCHER_ASSET_DIR}/img
  COMMAND launcher_make_flags ${_color_emoji} ${LAUNCHER_ASSET_DIR}/img/flags.png 48
  DEPENDS launcher_make_flags ${_color_emoji}
  COMMENT "Drawing the launcher's country-flag sheet")

find_program(PSX_DEBIAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(_launcher_fonts ${_fonts}/LatoLatin-Regular.ttf ${_fonts}/NotoSansJP-Subset.ttf ${_fonts}/NotoSansSymbols2-Regular.ttf
  ${_fonts}/OpenMoji-black-glyf.ttf ${_fonts}/NotoColorEmoji.ttf)
set(_pua_stamp ${CMAKE_BINARY_DIR}/launcher_assets/private_use_free.txt)
add_custom_command(OUTPUT ${_pua_stamp}
  COMMAND ${PSX_DEBIAN_PYTHON3} ${CMAKE_SOURCE_DIR}/launcher/emoji/check_private_use.py ${_pua_stamp} ${_launcher_fonts}
  DEPENDS ${_launcher_fonts} ${CMAKE_SOURCE_DIR}/launcher/emoji/check_private_use.py
  COMMENT "Checking that no launcher font maps U+E000-U+E3FF")
add_custom_target(launcher_emoji_assets DEPENDS ${LAUNCHER_ASSET_DIR}/img/flags.png ${_fonts}/NotoColorEmoji.ttf ${_pua_stamp})
add_dependencies(launcher_assets launcher_emoji_assets)
