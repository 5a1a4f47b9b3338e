// Background-layer column refill: not built yet. The layer description a game's widescreen
// tables give is accepted and nothing reads it.
#include "gpu/widescreen.h"

extern "C" void gpu_ws_bg2d_configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                      uint32_t, uint32_t) {}
