// Dispatch trace rings, the armed function-call ring and the game-start latch.
#include "core/exec/fntrace.h"
#include "core/exec/dispatch_gates.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/dispatch.h"
#include "core/bus/memory.h"
#include "core/exec/parity.h"
#include "core/sched/scheduler.h"
#include "host/frontend/frontend.h"
#include "mods/mod_runtime.h"
#include "platform/env.h"
#include "state/state.h"

extern "C" {

// Keeps the recent history of guest dispatches and decides when the game has started. The inline
// record in the header fills the tail ring at each dispatch and calls in here for a stack switch
// or when one of its gate tests fires. record_rare then does the parity trace, the bail record,
// the start latch, the log freeze and the call ring, in that order. The gate variables must follow
// the private arming state, so code that arms or disarms ends in arm_gate_refresh. Ring counters
// keep growing and are masked to give a slot.
FntraceTailRecord g_disp_tail[FNTRACE_TAIL_SIZE];
uint64_t g_disp_tail_seq = 0;
FntraceSpdomRecord g_spdom_ring[FNTRACE_SPDOM_SIZE];
uint64_t g_spdom_seq = 0;
FntraceCallRecord g_fntrace_ring[FNTRACE_RING_SIZE];
uint64_t g_fntrace_seq = 0;
int32_t g_insn_log_frozen = 0;
int32_t g_fntrace_start_pending = 0;
uint32_t g_fntrace_spdom_prev_sp = 0;
uint64_t g_fntrace_last_flat = 0;
int32_t g_fntrace_arm_gate = 1; // the environment switch is still to be read
uint32_t g_psx_dispatch_gates = PSX_DISPATCH_GATE_ARM; // as g_fntrace_arm_gate

} // extern "C"

namespace {

// Entry address without its segment bits; 0 means no game is set and the latch cannot fire through
// fntrace_maybe_mark_game_started.
uint32_t s_game_entry_phys = 0;
int32_t s_game_started = 0;
// Aliases of the globals that the inline record tests, so both sides read and write the same
// words.
uint32_t& s_spdom_prev_sp = g_fntrace_spdom_prev_sp;
uint64_t& s_last_flat = g_fntrace_last_flat;
int32_t s_arm_record_all = 0;
uint32_t s_arm_count = 0;
uint32_t s_arm_targets[32];
int s_boot_all = -1;

// The gate word of the inline record: nonzero while the switch is unread or anything is armed.
void arm_gate_refresh() {
    // An unread switch is -1 and so counts as nonzero: the gate stays open until a dispatch gets
    // to armed_match, which reads the switch and may then close it.
    g_fntrace_arm_gate = (s_boot_all != 0 || s_arm_record_all != 0 || s_arm_count != 0) ? 1 : 0;
    psx_dispatch_gate_note(PSX_DISPATCH_GATE_ARM, g_fntrace_arm_gate);
}

void read_boot_all() {
    if (s_boot_all < 0) s_boot_all = psx_env_switch("PSX_FNTRACE_ALL", &s_boot_all) ? 1 : 0;
    arm_gate_refresh();
}

// Compares whole addresses, segment bits included: arming 0x80010000 does not match a dispatch of
// 0x00010000.
bool armed_match(uint32_t pc) {
    if (s_boot_all < 0) read_boot_all();
    if (s_boot_all || s_arm_record_all) return true;
    for (uint32_t i = 0; i < s_arm_count; ++i)
        if (s_arm_targets[i] == pc) return true;
    return false;
}

inline bool is_sep(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';';
}

// The rare duties of a dispatch record: the parity trace, a flattened bail, the game-start
// latch, the instruction-log freeze and the armed call ring.
__attribute__((noinline)) void record_rare(CPUState* ctx, uint32_t pc, uint32_t sp, uint32_t ra) {
    if (g_parity_trace_armed) parity_trace_record(0, pc, ra, sp, pc, parity_rw_cb, ctx);
    // Compares counts, so several bails flattened since the last look give one record. The new
    // count is stored before the gate is lowered, or the inline test would keep coming here.
    if (g_psx_bail_flattened != s_last_flat) {
        s_last_flat = g_psx_bail_flattened;
        psx_dispatch_gate_note(PSX_DISPATCH_GATE_BAIL, 0);
        psx_bail_record(g_debug_current_func_addr, sp, pc, ra);
    }
    if (g_fntrace_start_pending) fntrace_maybe_mark_game_started(ctx, pc);

    // Sampled before the freeze so that the dispatch which causes it can still enter the call
    // ring; later ones cannot. 0x80000000 masks to 0 and freezes, while 0x80000080 masks to 0x80
    // and does not.
    const int32_t was_frozen = g_insn_log_frozen;
    if ((pc & 0x1FFFFFFFu) < 0x40u) g_insn_log_frozen = 1;
    if (!armed_match(pc) || was_frozen) return;
    // The mask works because the ring size is a power of two: sequence 4194305 lands in slot 1,
    // over the older record.
    FntraceCallRecord& c = g_fntrace_ring[g_fntrace_seq & (FNTRACE_RING_SIZE - 1)];
    const uint32_t* g = ctx->gpr;
    c = FntraceCallRecord{static_cast<uint32_t>(s_frame_count), pc, ra, g[4], g[5], g[6], g[7], g[19], sp};
    ++g_fntrace_seq;
}

// Reached when the upper halves of the old and new stack pointers differ: 0x801FFF00 to 0x8010F000
// counts, 0x801FFF00 to 0x801F0010 does not. With no previous pointer (0) it just stores the new
// one, as there is no origin to report.
__attribute__((noinline)) void record_stack_switch(CPUState* ctx, uint32_t pc, uint32_t sp, uint32_t ra) {
    if (s_spdom_prev_sp != 0) {
        // Guest word 0x108 is followed as a pointer and the word it points to is logged as the
        // thread; a null pointer logs 0.
        const uint32_t tp = ctx->read32(0x00000108u);
        FntraceSpdomRecord& r = g_spdom_ring[g_spdom_seq & (FNTRACE_SPDOM_SIZE - 1)];
        r.seq = g_spdom_seq++;
        r.cycle = psx_get_cycle_count();
        r.prev_sp = s_spdom_prev_sp;
        r.new_sp = sp;
        r.pc = pc;
        r.ra = ra;
        r.thread = tp ? ctx->read32(tp & 0x1FFFFFFFu) : 0;
        r.frame = static_cast<uint32_t>(s_frame_count);
    }
    s_spdom_prev_sp = sp;
}

} // namespace

extern "C" {

void fntrace_record(CPUState* ctx, uint32_t pc) { fntrace_record_inline(ctx, pc); }

void fntrace_record_stack_switch(CPUState* ctx, uint32_t pc, uint32_t sp, uint32_t ra) {
    record_stack_switch(ctx, pc, sp, ra);
}

void fntrace_record_rare(CPUState* ctx, uint32_t pc, uint32_t sp, uint32_t ra) { record_rare(ctx, pc, sp, ra); }

int fntrace_is_armed(void) {
    if (s_boot_all < 0) read_boot_all();
    return s_boot_all || s_arm_record_all || s_arm_count != 0;
}

// Reopens the latch even if a game had already started; entry 0 leaves it with nothing pending.
void fntrace_set_game_range(uint32_t entry_pc, uint32_t) {
    s_game_entry_phys = entry_pc & 0x1FFFFFFFu;
    s_game_started = 0;
    g_fntrace_start_pending = s_game_entry_phys != 0;
    psx_dispatch_gate_note(PSX_DISPATCH_GATE_START, g_fntrace_start_pending);
}

int fntrace_is_game_started(void) { return s_game_started; }

void fntrace_mark_game_started(CPUState* ctx) {
    if (s_game_started) return;
    // Set before the calls below, so that a nested call returns at once and the start duties run a
    // single time.
    s_game_started = 1;
    g_fntrace_start_pending = 0;
    psx_dispatch_gate_note(PSX_DISPATCH_GATE_START, 0);
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    cdrom_notify_game_started();
    boot_state_trigger_capture(ctx);
}

void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t pc) {
    if (s_game_entry_phys == 0 || s_game_started) return;
    const bool entry = (pc & 0x1FFFFFFFu) == s_game_entry_phys;
    // A dispatch into registered game text that may run natively also counts as the start, even if
    // the entry itself was not seen.
    const bool compiled = dirty_ram_text_image_registered() && psx_game_address_in_text(pc) &&
                          psx_game_text_native_ok(pc);
    if (entry || compiled) fntrace_mark_game_started(ctx);
}

// -1 records every call, 0 disarms, and other values add one address. Duplicates and addresses
// beyond 32 are ignored. The environment switch is separate and survives a 0.
void fntrace_arm(int32_t value) {
    if (value == -1) {
        s_arm_record_all = 1;
    } else if (value == 0) {
        s_arm_count = 0;
        s_arm_record_all = 0;
    } else {
        const uint32_t a = static_cast<uint32_t>(value);
        for (uint32_t i = 0; i < s_arm_count; ++i)
            if (s_arm_targets[i] == a) return;
        if (s_arm_count < 32) s_arm_targets[s_arm_count++] = a;
    }
    arm_gate_refresh();
}

void fntrace_arm_clear(void) {
    s_arm_count = 0;
    s_arm_record_all = 0;
    arm_gate_refresh();
}
uint32_t fntrace_arm_count(void) { return s_arm_count; }
uint32_t fntrace_arm_get(uint32_t i) { return i < s_arm_count ? s_arm_targets[i] : 0; }
void fntrace_clear(void) { g_fntrace_seq = 0; }

// Takes a list such as "0x80010000, all; junk": the address is armed, the word turns on recording
// of all calls, and the last token is skipped whole. Base 0 means that a 0x prefix gives hex and a
// leading 0 gives octal.
void fntrace_arm_from_env(const char* name) {
    const char* v = name ? psx_env_get(name) : nullptr;
    if (!v) return;
    const char* p = v;
    while (*p) {
        while (*p && is_sep(*p)) ++p;
        if (!*p) break;
        // The tests run left to right and stop at the terminator, so a short token is not read
        // past its end.
        if (std::tolower(static_cast<unsigned char>(p[0])) == 'a' &&
            std::tolower(static_cast<unsigned char>(p[1])) == 'l' &&
            std::tolower(static_cast<unsigned char>(p[2])) == 'l' && (p[3] == 0 || is_sep(p[3]))) {
            s_arm_record_all = 1;
            arm_gate_refresh();
            p += 3;
            continue;
        }
        char* end = nullptr;
        const unsigned long long n = std::strtoull(p, &end, 0);
        if (end == p || (*end && !is_sep(*end))) {
            while (*p && !is_sep(*p)) ++p;
            continue;
        }
        p = end;
        const uint32_t x = static_cast<uint32_t>(n);
        fntrace_arm(static_cast<int32_t>(x));
    }
}

uint32_t parity_host_frame(void) { return static_cast<uint32_t>(s_frame_count); }
uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }
uint32_t parity_rw_cb(void* ctx, uint32_t address) {
    return ctx ? static_cast<CPUState*>(ctx)->read32(address) : 0;
}

void fntrace_reset_for_tests(void) {
    s_spdom_prev_sp = 0;
    s_arm_count = 0;
    s_arm_record_all = 0;
    s_boot_all = -1;
    g_disp_tail_seq = g_spdom_seq = g_fntrace_seq = 0;
    g_insn_log_frozen = 0;
    // Takes the current count as already seen, so that bails from before the reset are not
    // reported afterwards.
    s_last_flat = g_psx_bail_flattened;
    psx_dispatch_gate_note(PSX_DISPATCH_GATE_BAIL, 0);
    arm_gate_refresh();
}

} // extern "C"
