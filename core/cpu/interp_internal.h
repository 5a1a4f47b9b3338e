// State shared by the interpreter and the dirty-RAM dispatch.
#ifndef PSX_CORE_INTERP_INTERNAL_H
#define PSX_CORE_INTERP_INTERNAL_H

#include <stdint.h>

#include "core/psx_abi.h"

extern "C" {
// Architectural load delay: the loaded value becomes visible one
// instruction late (kernel area and ROM only).
extern uint8_t s_ld_pend_armed;
extern uint8_t s_ld_pend_age;
extern uint32_t s_ld_pend_rt;
extern int32_t s_ld_pend_val;
}

// Commits a pending load into the register file.
inline void interp_ld_pend_commit(uint32_t* gpr) {
    if (s_ld_pend_armed) {
        if (s_ld_pend_rt != 0) gpr[s_ld_pend_rt] = static_cast<uint32_t>(s_ld_pend_val);
        s_ld_pend_armed = 0;
    }
}

// Runs up to count instructions from *pc_io, fetching from RAM, and leaves
// the next pc there. Returns the number run; *stop = 0 when the count ran
// out, 1 after an unsupported instruction (*pc_io unchanged for it: the
// report holds its pc), 2 when the pc left RAM or is misaligned.
uint32_t interp_run_ram(struct CPUState* ctx, uint32_t* pc_io, uint32_t count, int* stop);

#endif
