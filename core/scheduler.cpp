// Scheduler: crash file, TCB access, context save/restore, bail ledger and
// the lobby flags. The escape-driven run loop and guest thread switching are
// not built yet: the run loop dispatches ctx->pc once, and a kernel thread
// switch continues after the SYSCALL.
#include "core/scheduler.h"

#include <cstdio>
#include <cstring>

#include "core/dispatch.h"
#include "diagnostics/fatal.h"
#include "platform/env.h"

extern "C" {

// Guest thread state lives in guest memory: the TCB helpers reach it through ctx->read32 and
// ctx->write32, so no copy of a thread is held here. Saving and restoring a context share one set
// of TCB offsets and have to change together. The host side is a handful of statics: the resume
// and lobby flags, the cached HLE choice, and the bail ledger that psx_bail_record fills and
// psx_bail_ledger_top reads.
uint32_t g_pc0_reason = 0;
uint32_t g_sched_return_tcb = 0;
uint8_t g_in_scheduler_run = 0;

static int32_t s_top_level_resume = 0;
static int32_t s_return_to_lobby_req = 0;
static int s_hle_default = 0;
// -1 means not decided yet; the first psx_hle_scheduler_enabled call stores 0 or 1.
static int s_hle_decided = -1;

void psx_crash_file_write(const char* message) {
    FILE* f = std::fopen("psx_crash.txt", "w");
    if (!f) return;
    std::fprintf(f, "%s\n", message ? message : "");
    std::fclose(f);
}

void trap_crash(const char* message) {
    psx_crash_file_write(message);
    psx_fatal_halt(message);
}

void psx_scheduler_run(CPUState* ctx) {
    g_in_scheduler_run = 1;
    const uint32_t pc = ctx->pc;
    ctx->pc = pc;
    if (psx_is_dispatchable(pc)) psx_dispatch(ctx, pc);
    g_in_scheduler_run = 0;
}

// trap_crash does not return, so the resume flag is raised only for a dispatchable pc.
void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        trap_crash(msg);
    }
    s_top_level_resume = 1;
}

int psx_scheduler_top_level_resume_active(void) { return s_top_level_resume; }
void psx_scheduler_top_level_resume_clear(void) { s_top_level_resume = 0; }
void psx_request_return_to_lobby(void) { s_return_to_lobby_req = 1; }
int psx_return_to_lobby_requested(void) { return s_return_to_lobby_req; }
void psx_clear_return_to_lobby(void) { s_return_to_lobby_req = 0; }
void psx_hle_scheduler_set_default(int flag) { s_hle_default = flag ? 1 : 0; }

// The answer is fixed on the first call, so psx_hle_scheduler_set_default has to run before it. A
// non-empty variable wins over the default: a value starting with '0' turns the mode off, anything
// else turns it on.
int psx_hle_scheduler_enabled(void) {
    if (s_hle_decided < 0) {
        const char* v = psx_env_get("PSX_HLE_SCHEDULER");
        s_hle_decided = (v && v[0]) ? (v[0] != '0') : s_hle_default;
    }
    return s_hle_decided;
}

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXCEPTION_SENTINEL; }

uint32_t psx_sched_current_tcb(CPUState* ctx) {
    // Two reads: the word at 0x108 points to a cell, and that cell holds the current TCB address.
    // A null pointer gives 0 here and makes the setter do nothing.
    const uint32_t ptr = ctx->read32(0x108);
    return ptr ? ctx->read32(ptr) : 0;
}

void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb) {
    const uint32_t ptr = ctx->read32(0x108);
    if (ptr) ctx->write32(ptr, tcb);
}

int psx_sched_tcb_valid(CPUState* ctx, uint32_t tcb) {
    const uint32_t base = ctx->read32(0x110);
    const uint32_t size = ctx->read32(0x114);
    if (base == 0 || size == 0) return 0;
    // Unsigned subtraction turns an address below base into a huge offset, so one compare checks
    // both ends. With base 0x1000 and size 0x300, 0x10C0 gives offset 192 and passes, while 0x1300
    // gives 0x300 and fails.
    const uint32_t off = tcb - base;
    return off < size && off % 192u == 0;
}

uint32_t psx_tcb_state(CPUState* ctx, uint32_t tcb) {
    return psx_sched_tcb_valid(ctx, tcb) ? ctx->read32(tcb) : 0;
}

static void sentinel_fatal(uint32_t tcb, const char* where) {
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  PSX_EXCEPTION_SENTINEL, tcb, where);
    trap_crash(msg);
}

void psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume_pc) {
    // Checked before the first write, so a bad resume pc leaves the TCB untouched.
    if (resume_pc == PSX_EXCEPTION_SENTINEL) sentinel_fatal(tcb, "save_context_to_tcb");
    // Register i goes to 0x0C + 4 * (i - 1): 1 lands at 0x0C and 31 at 0x84, just below the resume
    // pc at 0x88. Register 0 has no slot, and 26 is skipped because the restore overwrites it with
    // the pc.
    for (uint32_t i = 1; i < 32; ++i)
        if (i != 26) ctx->write32(tcb + 0x0C + 4 * (i - 1), ctx->gpr[i]);
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    ctx->write32(tcb + 0x88, resume_pc);
    ctx->write32(tcb + 0x8C, ctx->hi);
    ctx->write32(tcb + 0x90, ctx->lo);
    // Shifts the low six SR bits up by two, as taking an exception does; low bits 0x01 are stored
    // as 0x04. The restore shifts them back down, so 0x04 becomes 0x01 again, and bits 4 and 5
    // come back as zero.
    ctx->write32(tcb + 0x94, (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu));
    ctx->write32(tcb + 0x98, ctx->cop0[PSX_COP0_CAUSE]);
}

void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t resume_pc) {
    psx_save_context_to_tcb(ctx, tcb, resume_pc);
}

uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb) {
    for (uint32_t i = 1; i < 32; ++i)
        if (i != 26) ctx->gpr[i] = ctx->read32(tcb + 0x0C + 4 * (i - 1));
    ctx->hi = ctx->read32(tcb + 0x8C);
    ctx->lo = ctx->read32(tcb + 0x90);
    const uint32_t saved = ctx->read32(tcb + 0x94);
    ctx->cop0[PSX_COP0_SR] = (saved & ~0x3Fu) | ((saved >> 2) & 0xFu);
    ctx->cop0[PSX_COP0_CAUSE] = ctx->read32(tcb + 0x98);
    const uint32_t pc = ctx->read32(tcb + 0x88);
    // Register 26 carries the resume pc, so its old value does not survive a restore.
    ctx->gpr[26] = pc;
    if (pc == PSX_EXCEPTION_SENTINEL) sentinel_fatal(tcb, "restore_context_from_tcb");
    return pc;
}

// Thread switching is not built yet: the caller continues after the SYSCALL.
uint32_t psx_sched_change_thread(CPUState*) { return 0; }

struct BailSlot {
    uint32_t site_ra, wild_pc, site_sp, guest_sp;
    uint64_t count;
    uint32_t frame;
    uint8_t used;
};
static BailSlot s_bail_ledger[1024];
static uint32_t s_bail_unique = 0;
static int s_bail_first_latched = 0;
uint32_t g_bail_first_site_ra, g_bail_first_wild_pc, g_bail_first_site_sp, g_bail_first_guest_sp;

void psx_bail_record(uint32_t site_ra, uint32_t wild_pc, uint32_t site_sp, uint32_t guest_sp) {
    // The g_bail_first_ values keep the first bail only; later ones go to the ledger alone.
    if (!s_bail_first_latched) {
        s_bail_first_latched = 1;
        g_bail_first_site_ra = site_ra;
        g_bail_first_wild_pc = wild_pc;
        g_bail_first_site_sp = site_sp;
        g_bail_first_guest_sp = guest_sp;
    }
    // Home slot of the pair. For site_ra 1 and wild_pc 1, 433 ^ 567 is 902, so slots 902 to 917
    // are probed, wrapping at 1024.
    const uint32_t h = (site_ra * 433u ^ wild_pc * 567u) & 1023u;
    for (uint32_t k = 0; k < 16; ++k) {
        BailSlot& s = s_bail_ledger[(h + k) & 1023u];
        if (s.used && s.site_ra == site_ra && s.wild_pc == wild_pc) {
            ++s.count;
            return;
        }
        // Slots are never freed, so a free one proves the pair is not further along the probe.
        if (!s.used) {
            s = BailSlot{site_ra, wild_pc, site_sp, guest_sp, 1, 0, 1};
            ++s_bail_unique;
            return;
        }
    }
    // All 16 slots hold other pairs: the hit is added to the home slot's count, and the unique
    // total stays the same.
    ++s_bail_ledger[h].count;
}

void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp,
                         uint32_t* guest_sp, uint64_t* count, uint32_t* unique) {
    const BailSlot* best = nullptr;
    // The strict compare lets the lowest slot win a tie. An empty ledger reports zeros, and each
    // output pointer may be null.
    for (const BailSlot& s : s_bail_ledger)
        if (s.used && (!best || s.count > best->count)) best = &s;
    const BailSlot zero{};
    if (!best) best = &zero;
    if (site_ra) *site_ra = best->site_ra;
    if (wild_pc) *wild_pc = best->wild_pc;
    if (site_sp) *site_sp = best->site_sp;
    if (guest_sp) *guest_sp = best->guest_sp;
    if (count) *count = best->count;
    if (unique) *unique = s_bail_unique;
}

uint32_t traps_parity_rw(void* ctx, uint32_t address) {
    return ctx ? static_cast<CPUState*>(ctx)->read32(address) : 0;
}

void psx_ra_tripwire(CPUState*, uint32_t, uint32_t, uint32_t) {}

} // extern "C"
