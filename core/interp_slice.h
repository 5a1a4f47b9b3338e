/* Precise slices and the interpreter's code-window site classifiers. Not
 * built yet: slicing stays off (the gate answers 0) and no pc is classified
 * as a cull site. */
#ifndef PSX_CORE_INTERP_SLICE_H
#define PSX_CORE_INTERP_SLICE_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_psx_precise_slice;
extern int32_t g_precise_mode;

void psx_precise_slice_init_from_env(void);
int psx_slice_block_impl(CPUState* ctx, uint32_t block_pc, uint32_t block_cycles, int32_t force);
int ws_cull_site(uint32_t pc);
int ws_cull_bltz_site(uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
