# The front end draws through SDL2 (behind host/sdl3_adapter) and decodes the window icon with
# stb_image (header only).
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(psx_runtime PUBLIC PkgConfig::SDL2)
