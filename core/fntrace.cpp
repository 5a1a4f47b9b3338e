// Dispatch trace hooks and the game-start latch. The rings are not kept yet.
#include "core/fntrace.h"

#include "core/cycles.h"

extern "C" {

// Zero stands for no entry point, and the pc match below is then off.
static uint32_t s_game_entry_phys = 0;
static int32_t s_game_started = 0;

void fntrace_record(CPUState*, uint32_t) {}

void fntrace_set_game_range(uint32_t entry_pc, uint32_t) {
    // Dropping the top three bits lets mirrored segments compare equal: 0x80010000 and 0xA0010000
    // both become 0x00010000.
    s_game_entry_phys = entry_pc & 0x1FFFFFFFu;
    // A new range re-opens the latch, so the next arrival at the entry is detected afresh.
    s_game_started = 0;
}

int fntrace_is_game_started(void) { return s_game_started; }

void fntrace_mark_game_started(CPUState*) { s_game_started = 1; }

void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t pc) {
    // The pc gets the same mask as the stored entry; once latched, further hits change nothing.
    if (!s_game_started && s_game_entry_phys != 0 && (pc & 0x1FFFFFFFu) == s_game_entry_phys)
        fntrace_mark_game_started(ctx);
}

void fntrace_arm(int32_t) {}
void fntrace_arm_clear(void) {}
uint32_t fntrace_arm_count(void) { return 0; }
uint32_t fntrace_arm_get(uint32_t) { return 0; }
void fntrace_clear(void) {}
void fntrace_arm_from_env(const char*) {}

uint32_t parity_host_frame(void) { return 0; }
uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }
uint32_t parity_rw_cb(void* ctx, uint32_t address) {
    return ctx ? static_cast<CPUState*>(ctx)->read32(address) : 0;
}

} // extern "C"
