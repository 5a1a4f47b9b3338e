# The OpenGL renderer: GL 1.1 functions from the system GL library, the rest through SDL's
# proc-address lookup (no loader library).
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
target_link_libraries(psx_runtime PUBLIC OpenGL::GL)
