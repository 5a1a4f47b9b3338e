/* Function-dispatch trace and the game-start latch. The rings are not built
 * yet (fntrace_record records nothing); the game-start latch is. */
#ifndef PSX_CORE_FNTRACE_H
#define PSX_CORE_FNTRACE_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

void fntrace_record(CPUState* ctx, uint32_t pc);
void fntrace_set_game_range(uint32_t entry_pc, uint32_t unused);
int fntrace_is_game_started(void);
void fntrace_mark_game_started(CPUState* ctx);
void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t pc);
void fntrace_arm(int32_t value);
void fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t i);
void fntrace_clear(void);
void fntrace_arm_from_env(const char* name);
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);
uint32_t parity_rw_cb(void* ctx, uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
