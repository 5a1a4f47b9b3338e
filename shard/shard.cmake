# The overlay shard module is compiled into every shard library (the compile job builds it
# together with the generated unit), never into the runtime: take its sources back out of the
# runtime's glob. PSX_SHARD_SOURCE names the fixed part for the fixture builds.
get_target_property(_rt_srcs psx_runtime SOURCES)
list(FILTER _rt_srcs EXCLUDE REGEX "/shard/[^/]+\\.(c|cpp)$")
set_property(TARGET psx_runtime PROPERTY SOURCES ${_rt_srcs})
set(PSX_SHARD_SOURCE ${CMAKE_CURRENT_LIST_DIR}/overlay_shard.c CACHE INTERNAL "")
