// Precise-slice gate and site classifiers: slicing is not built yet.
#include "core/interp_slice.h"

#include "platform/env.h"

extern "C" {

int32_t g_psx_precise_slice = 0;
int32_t g_precise_mode = 0;

void psx_precise_slice_init_from_env(void) {
    const char* v = psx_env_get("PSX_PRECISE_SLICE");
    g_psx_precise_slice = (v && v[0] == '1') ? 1 : 0;
}

// Until slices run, the compiled block always runs as usual.
int psx_slice_block_impl(CPUState*, uint32_t, uint32_t, int32_t) { return 0; }
int ws_cull_site(uint32_t) { return 0; }
int ws_cull_bltz_site(uint32_t) { return 0; }

} // extern "C"
