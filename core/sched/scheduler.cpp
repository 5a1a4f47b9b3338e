// Scheduler run loop, escapes and guest threads; the crash file.
//
// Escapes are longjmps to g_scheduler_jmpbuf from any depth of nested host
// calls and from any fiber: nothing between a dispatch and an escape point
// may own an object with a destructor.
#include "core/sched/scheduler.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "core/exec/parity.h"
#include "core/sched/scheduler_internal.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/fatal.h"
#include "host/frontend/frontend.h"
#include "overlay/overlay.h"
#include "platform/env.h"
#include "state/state.h"

extern "C" {

// Runs guest code in a loop and switches between guest threads, either by an escape back to the
// loop or by giving threads their own host fibers. An escape stores its code and operands in
// g_sched_escape and longjmps to the loop, which picks the next PC from them or returns. Both ways
// of switching pass registers through the threads' TCBs in guest memory, and a setting read once
// chooses between them. The rest is diagnostics: event rings, a ledger of bails, a tripwire on ra
// and the crash file.
uint32_t g_pc0_reason = 0;
uint32_t g_sched_return_tcb = 0;
uint8_t g_in_scheduler_run = 0;
uint8_t g_return_to_lobby_req = 0;
uint8_t g_sched_top_level_resume = 0;
SchedEscape g_sched_escape = {0, 0, 0};
jmp_buf g_scheduler_jmpbuf;

PsxSchedEscapeRecord g_sched_escape_ring[256];
uint64_t g_sched_escape_seq = 0;
PsxThreadCtxRecord g_thread_ctx_ring[256];
uint64_t g_thread_ctx_ring_seq = 0;

uint32_t g_bail_first_site_ra, g_bail_first_wild_pc, g_bail_first_site_sp, g_bail_first_guest_sp;
uint32_t g_bail_first_frame;
uint8_t g_bail_first_in_exc;

} // extern "C"

namespace {

constexpr uint32_t kSentinel = PSX_EXCEPTION_SENTINEL;

int s_hle_default = 0;
int s_hle_decided = -1;
PsxFiber* s_loop_fiber = nullptr; // the fiber that runs psx_scheduler_run
PsxFiber* s_main_fiber = nullptr;
PsxHostThread s_host_threads[PSX_SCHED_MAX_HOST_THREADS];
uint32_t s_ra_tripwire_latched = 0;

inline uint32_t frame32() { return static_cast<uint32_t>(s_frame_count); }

void thread_ctx_note(CPUState* ctx, uint8_t kind, uint32_t tcb, uint32_t resume_pc) {
    PsxThreadCtxRecord& r = g_thread_ctx_ring[g_thread_ctx_ring_seq & 0xFFu];
    r.seq = static_cast<uint32_t>(g_thread_ctx_ring_seq++);
    r.frame = frame32();
    r.kind = kind;
    r.tcb = tcb;
    r.resume_pc = resume_pc;
    r.sp = ctx->gpr[29];
    r.ra = ctx->gpr[31];
    r.sr = ctx->cop0[PSX_COP0_SR];
    r.epc = ctx->cop0[PSX_COP0_EPC];
}

void escape_ring_note(CPUState* ctx, uint32_t a, uint32_t b) {
    PsxSchedEscapeRecord& r = g_sched_escape_ring[g_sched_escape_seq & 0xFFu];
    r.seq = static_cast<uint32_t>(g_sched_escape_seq++);
    r.frame = frame32();
    r.kind = 1;
    r.tcb_a = a;
    r.tcb_b = b;
    r.zero = 0;
    r.pc = ctx->pc;
    r.ra = ctx->gpr[31];
    r.sp = ctx->gpr[29];
}

[[noreturn]] void crash_halt(const char* msg) {
    psx_crash_file_write(msg);
    psx_fatal_halt(msg);
}

[[noreturn]] void sentinel_fatal(uint32_t tcb, const char* where) {
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)", kSentinel, tcb,
                  where);
    crash_halt(msg);
}

// Register i lives at 0x0C + 4 * (i - 1): r1 at 0x0C, r31 at 0x84, just below the resume PC at
// 0x88. with_k0 decides whether r26 is loaded; the context restore leaves it out and puts the
// resume PC there.
void load_tcb_registers(CPUState* ctx, uint32_t tcb, bool with_k0) {
    for (uint32_t i = 1; i < 32; ++i)
        if (with_k0 || i != 26) ctx->gpr[i] = ctx->read32(tcb + 0x0C + 4 * (i - 1));
    ctx->hi = ctx->read32(tcb + 0x8C);
    ctx->lo = ctx->read32(tcb + 0x90);
    const uint32_t saved = ctx->read32(tcb + 0x94);
    // Pops the interrupt-enable and mode stack as RFE would, but also clears bits 4 and 5: saved
    // low bits 0x3C become 0x0F. This undoes the two-bit push made by psx_save_context_to_tcb.
    ctx->cop0[PSX_COP0_SR] = (saved & ~0x3Fu) | ((saved >> 2) & 0xFu);
    psx_cop0_sr_cause_note(ctx);
}

// The fallback of ChangeThread: continue the current thread (or leave the
// exception when there is none).
uint32_t return_from_current_tcb(CPUState* ctx) {
    const uint32_t cur = ctx->read32(0x108) ? psx_sched_current_tcb(ctx) : 0;
    if (cur == 0) {
        uint32_t& sr = ctx->cop0[PSX_COP0_SR];
        sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        ctx->pc = ctx->cop0[PSX_COP0_EPC];
        return 1;
    }
    load_tcb_registers(ctx, cur, true);
    ctx->pc = ctx->read32(cur + 0x88);
    // Inside a handler the host stack still holds the exception's frames, so control leaves
    // through the exception's longjmp instead of a plain return.
    if (psx_get_in_exception()) {
        g_exc_escape_reason = 2;
        g_rfe_escape_pending = 0;
        psx_exception_longjmp();
    }
    return 1;
}

size_t fiber_stack_bytes() {
    const long long kb = psx_env_int("PSX_FIBER_STACK_KB", 1024);
    // Small, zero or negative settings get 256 KB; 257 and up are taken as given, and the default
    // is 1 MB.
    return static_cast<size_t>(kb < 257 ? 256 : kb) * 1024u;
}

PsxHostThread* record_for(uint32_t tcb) {
    PsxHostThread* r = psx_find_host_thread(tcb);
    return r ? r : psx_alloc_host_thread();
}

// The thread switched away from resumes at ra, after the kernel's SYSCALL: ChangeTh's
// result 1 is what it sees when switched back, whatever v0 held at the switch.
void save_switched_out(CPUState* ctx, uint32_t c) {
    psx_save_context_to_tcb(ctx, c, ctx->gpr[31]);
    // Written after the save, which would otherwise overwrite r2's slot at 0x10.
    ctx->write32(c + 0x0C + 4 * (2 - 1), 1u);
}

// Switch by escape: saves c, makes n the current TCB and jumps to the run loop, which restores n
// from its TCB. The host frames of the caller are abandoned, so a completed switch does not
// return.
uint32_t change_thread_hle(CPUState* ctx, uint32_t c, uint32_t n) {
    debug_server_log_thread_event(3, ctx, c, n, ctx->pc);
    if (!psx_sched_tcb_valid(ctx, c) || !psx_sched_tcb_valid(ctx, n)) {
        debug_server_log_thread_event(4, ctx, c, n, ctx->pc);
        return return_from_current_tcb(ctx);
    }
    if (n == c) {
        debug_server_log_thread_event(5, ctx, c, n, ctx->pc);
        return 0;
    }
    if (psx_tcb_state(ctx, n) != 0x4000u) {
        debug_server_log_thread_event(7, ctx, c, n, ctx->pc);
        return return_from_current_tcb(ctx);
    }
    // Asked before the first TCB write, so a bail leaves the guest's thread state unchanged.
    if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
    if (psx_tcb_state(ctx, c) == 0x4000u) save_switched_out(ctx, c);
    psx_sched_set_current_tcb(ctx, n);
    // Remembered so that the run loop can go back to c if n's code returns from its dispatch.
    g_sched_return_tcb = c;
    escape_ring_note(ctx, c, n);
    debug_server_log_thread_event(8, ctx, c, n, ctx->pc);
    if (parity_trace_is_armed())
        parity_trace_record(3, ctx->pc, ctx->gpr[31], ctx->gpr[29], n, traps_parity_rw, ctx);
    sched_escape_jump(1, n, 0);
}

// Switch by host fiber: c's host stack stays parked inside psx_fiber_switch and continues there
// when a thread switches back to c. Registers still travel through the TCBs, because both threads
// run on the same ctx.
uint32_t change_thread_fiber(CPUState* ctx, uint32_t c, uint32_t n) {
    ds_note_thread_switch();
    debug_server_log_thread_event(3, ctx, c, n, ctx->pc);
    if (!psx_sched_tcb_valid(ctx, c) || !psx_sched_tcb_valid(ctx, n)) {
        debug_server_log_thread_event(4, ctx, c, n, ctx->pc);
        return return_from_current_tcb(ctx);
    }
    if (n == c) {
        debug_server_log_thread_event(5, ctx, c, n, ctx->pc);
        g_pc0_reason = 1;
        ctx->pc = 0;
        return 0;
    }
    if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
    if (!s_main_fiber) {
        s_main_fiber = psx_fiber_convert_thread();
        if (!s_main_fiber) {
            trap_crash("psx_fiber_convert_thread failed");
        }
    }
    PsxFiber* const self = psx_fiber_current();
    PsxHostThread* rc = record_for(c);
    rc->tcb = c;
    rc->fiber = self;
    rc->ctx = ctx;
    rc->in_use = 1;
    // The converted main fiber is not owned, which keeps it from being destroyed when its record
    // is reused.
    rc->owned = self != s_main_fiber;
    rc->finished = 0;
    bool saved_c = false;
    const uint32_t c_state = psx_tcb_state(ctx, c);
    // An in-use c is saved before n's state is tested: the fallback reloads c from its TCB, so a
    // refused switch continues at ra with r2 = 1.
    if (c_state == 0x4000u) {
        save_switched_out(ctx, c);
        saved_c = true;
    } else if (c_state == 0x1000u) {
        // c's TCB is marked free, so its fiber counts as finished; a later switch to this TCB
        // builds a new fiber instead of continuing the old stack.
        rc->finished = 1;
        debug_server_log_thread_event(6, ctx, c, n, ctx->pc);
    }
    if (psx_tcb_state(ctx, n) != 0x4000u) {
        debug_server_log_thread_event(7, ctx, c, n, ctx->pc);
        return return_from_current_tcb(ctx);
    }
    PsxHostThread* rn = psx_find_host_thread(n);
    if (!(rn && rn->fiber && !rn->finished)) {
        if (rn && rn->finished && rn->owned && rn->fiber != self) psx_fiber_destroy(rn->fiber);
        if (!rn) rn = psx_alloc_host_thread();
        rn->tcb = n;
        rn->ctx = ctx;
        rn->return_fiber = nullptr;
        rn->return_tcb = 0;
        rn->owned = 1;
        rn->finished = 0;
        rn->in_use = 1;
        rn->fiber = psx_fiber_create(fiber_stack_bytes(), psx_thread_fiber_entry, rn);
        if (!rn->fiber) {
            trap_crash("psx_fiber_create failed for BIOS thread");
        }
    }
    // Set again at each switch, so a thread that ends goes back to whoever resumed it last, not to
    // whoever created it.
    rn->return_fiber = self;
    rn->return_tcb = c;
    psx_sched_set_current_tcb(ctx, n);
    psx_restore_context_from_tcb(ctx, n);
    debug_server_log_thread_event(8, ctx, c, n, ctx->pc);
    psx_fiber_switch(rn->fiber);

    // Running again on this fiber.
    if (saved_c) {
        psx_sched_set_current_tcb(ctx, c);
        psx_restore_context_from_tcb(ctx, c);
    }
    // An exception exit requested on another fiber is completed here: longjmp may only unwind the
    // stack that called setjmp, so it waits until the owner fiber runs again. The flag is cleared
    // first, or the next resume would jump a second time.
    if (g_pending_exception_longjmp && psx_fiber_current() == g_exception_owner_fiber) {
        const int code = g_pending_exception_longjmp;
        g_pending_exception_longjmp = 0;
        overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
        longjmp(exception_jmpbuf, code);
    }
    debug_server_log_thread_event(9, ctx, c, n, ctx->pc);
    g_pc0_reason = 2;
    ctx->pc = 0;
    return 0;
}

} // namespace

// The operands go into a global because longjmp carries a single int. The jump buffer must have
// been armed by a psx_scheduler_run that is still active.
[[noreturn]] void sched_escape_jump(uint32_t code, uint32_t detail, uint32_t resume_pc) {
    g_sched_escape.code = code;
    g_sched_escape.detail = detail;
    g_sched_escape.resume_pc = resume_pc;
    longjmp(g_scheduler_jmpbuf, 1);
}

extern "C" {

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

// Acts on the escape code, chooses a PC, dispatches, then decides what follows a normal return.
// Codes 3 and 4 end the run, 5 halts, 2 with a non-zero PC resumes there, and others continue the
// current TCB. Decisions pass through g_sched_escape, not locals, because locals changed after
// setjmp are indeterminate after a longjmp.
void psx_scheduler_run(CPUState* ctx) {
    g_in_scheduler_run = 1;
    g_sched_escape.code = 0;
    s_loop_fiber = psx_fiber_current();
    for (;;) {
        if (setjmp(g_scheduler_jmpbuf) != 0) {
            // An escape may come from another fiber and from nested calls that never got to unwind
            // their counts, so the current fiber and the nesting counters are put back to their
            // loop-level values.
            psx_fiber_set_current(s_loop_fiber);
            overlay_loader_shadow_scheduler_escape_fixup();
            g_psx_dispatch_depth = 0;
            g_psx_call_bail = 0;
            psx_cyc_set_in_device_service(0);
            g_call_unit_depth = 0;
            // The batch is dropped, not charged: every block end flushes, so
            // at most one block's charge is lost.
            if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
            psx_cyc_set_local_acc(nullptr);
            g_psx_cyc_bb_defer = 0;
            g_psx_cyc_batch = 0;
        }
        const uint32_t code = g_sched_escape.code;
        if (code == 3 || code == 4) {
            g_in_scheduler_run = 0;
            return;
        }
        if (code == 5) {
            g_in_scheduler_run = 0;
            crash_halt("scheduler: structured FATAL escape");
        }
        uint32_t target;
        if (code == 2 && g_sched_escape.resume_pc != 0) {
            target = g_sched_escape.resume_pc;
            ctx->pc = target;
            g_sched_escape.code = 0;
            psx_irq_arm_compiled_resume_pc(target);
        } else {
            const uint32_t cur = psx_sched_current_tcb(ctx);
            uint32_t pc;
            if (psx_sched_tcb_valid(ctx, cur)) {
                pc = psx_restore_context_from_tcb(ctx, cur);
                // Zero is the value this catches in practice: the restore has already halted on
                // the sentinel.
                if (pc == 0 || pc == kSentinel) {
                    char msg[112];
                    std::snprintf(msg, sizeof msg, "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X",
                                  cur, pc);
                    crash_halt(msg);
                }
            } else {
                pc = ctx->pc;
            }
            ctx->pc = pc;
            g_sched_escape.code = 0;
            target = pc;
        }
        psx_dispatch(ctx, target);

        // Dispatch returned without an escape. If a switch by escape is outstanding, the thread it
        // came from continues; the note is cleared so this happens once per switch.
        const uint32_t back = g_sched_return_tcb;
        const uint32_t cur = psx_sched_current_tcb(ctx);
        if (psx_sched_tcb_valid(ctx, back) && back != cur) {
            psx_sched_set_current_tcb(ctx, back);
            g_sched_return_tcb = 0;
            g_sched_escape.code = 1;
            escape_ring_note(ctx, cur, back);
            continue;
        }
        uint32_t rpc = 0;
        if (psx_netplay_rb_recover_null_pc(ctx, &rpc) && rpc != 0) {
            g_sched_escape.code = 2;
            g_sched_escape.resume_pc = rpc;
            continue;
        }
        g_sched_escape.code = 3;
        g_in_scheduler_run = 0;
        return;
    }
}

// Inside a run this jumps and does not return. The PC is checked first, since 0 and the sentinel
// are not guest code.
void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        crash_halt(msg);
    }
    g_sched_top_level_resume = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    if (g_in_scheduler_run) sched_escape_jump(2, 0, pc);
    g_sched_escape.code = 2;
    g_sched_escape.resume_pc = pc;
}

int psx_scheduler_top_level_resume_active(void) { return g_sched_top_level_resume; }
void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }

void psx_request_return_to_lobby(void) {
    g_return_to_lobby_req = 1;
    if (g_in_scheduler_run) sched_escape_jump(4, 0, 0);
}
int psx_return_to_lobby_requested(void) { return g_return_to_lobby_req; }
void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }
void psx_hle_scheduler_set_default(int flag) { s_hle_default = flag ? 1 : 0; }

int psx_hle_scheduler_enabled(void) {
    if (s_hle_decided < 0) {
        const char* v = psx_env_get("PSX_HLE_SCHEDULER");
        // A value starting with 0 turns it off, another non-empty value turns it on, and unset or
        // empty uses the default. The result is kept, so a default set after the first call has no
        // effect until the test reset.
        s_hle_decided = (v && v[0]) ? (v[0] != '0') : s_hle_default;
    }
    return s_hle_decided;
}

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != kSentinel; }

uint32_t psx_sched_current_tcb(CPUState* ctx) {
    // 0x108 holds a pointer to the word that names the current TCB, hence two reads; a null
    // pointer gives 0, no thread.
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
    // Unsigned subtraction rejects addresses below the table too. With base 0x1000 and size 768,
    // 0x10C0 passes (offset 192), 0x1100 fails (256 is not a multiple of 192) and 0x0FC0 wraps to
    // a huge offset.
    const uint32_t off = tcb - base;
    return off < size && off % 192u == 0;
}

uint32_t psx_tcb_state(CPUState* ctx, uint32_t tcb) {
    return psx_sched_tcb_valid(ctx, tcb) ? ctx->read32(tcb) : 0;
}

void psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume_pc) {
    if (resume_pc == kSentinel) sentinel_fatal(tcb, "save_context_to_tcb");
    for (uint32_t i = 1; i < 32; ++i)
        if (i != 26) ctx->write32(tcb + 0x0C + 4 * (i - 1), ctx->gpr[i]);
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    ctx->write32(tcb + 0x88, resume_pc);
    ctx->write32(tcb + 0x8C, ctx->hi);
    ctx->write32(tcb + 0x90, ctx->lo);
    // Pushes the mode stack by two bits, as exception entry does, so that the restore's pop gives
    // the same low four bits: 0x01 is stored as 0x04 and comes back as 0x01.
    ctx->write32(tcb + 0x94, (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu));
    ctx->write32(tcb + 0x98, ctx->cop0[PSX_COP0_CAUSE]);
    thread_ctx_note(ctx, 0, tcb, resume_pc);
    debug_server_log_thread_event(1, ctx, tcb, tcb, resume_pc);
}

void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t resume_pc) {
    psx_save_context_to_tcb(ctx, tcb, resume_pc);
}

uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb) {
    load_tcb_registers(ctx, tcb, false);
    ctx->cop0[PSX_COP0_CAUSE] = ctx->read32(tcb + 0x98);
    psx_cop0_sr_cause_note(ctx);
    // The saved CAUSE carries IP2 as it was at the save, so the bit is derived again from the
    // present I_STAT and I_MASK.
    psx_irq_refresh_cause_ip2();
    const uint32_t pc = ctx->read32(tcb + 0x88);
    ctx->gpr[26] = pc;
    if (pc == kSentinel) sentinel_fatal(tcb, "restore_context_from_tcb");
    thread_ctx_note(ctx, 1, tcb, pc);
    debug_server_log_thread_event(2, ctx, tcb, tcb, pc);
    return pc;
}

uint32_t psx_sched_change_thread(CPUState* ctx) {
    const uint32_t n = ctx->gpr[5];
    const uint32_t c = psx_sched_current_tcb(ctx);
    const bool in_exc = psx_get_in_exception() != 0;
    debug_server_log_thread_event(in_exc ? 24 : 20, ctx, c, n, ctx->pc);
    // No thread switch is made inside a handler: the current thread is reloaded from its TCB and
    // the exception is left.
    if (in_exc) return return_from_current_tcb(ctx);
    return psx_hle_scheduler_enabled() ? change_thread_hle(ctx, c, n) : change_thread_fiber(ctx, c, n);
}

PsxHostThread* psx_find_host_thread(uint32_t tcb) {
    for (PsxHostThread& r : s_host_threads)
        if (r.in_use && r.tcb == tcb) return &r;
    return nullptr;
}

PsxHostThread* psx_alloc_host_thread(void) {
    for (PsxHostThread& r : s_host_threads) {
        if (!r.in_use) {
            r = PsxHostThread{};
            r.in_use = 1;
            return &r;
        }
    }
    trap_crash("BIOS thread fiber table full");
}

// Body of a created fiber. It has to end in a fiber switch, as there is no caller to return to;
// falling through is fatal.
void psx_thread_fiber_entry(void* arg) {
    PsxHostThread* rec = static_cast<PsxHostThread*>(arg);
    CPUState* ctx = rec->ctx;
    debug_server_log_thread_event(10, ctx, rec->tcb, rec->tcb, ctx->pc);
    psx_sched_set_current_tcb(ctx, rec->tcb);
    const uint32_t pc = psx_restore_context_from_tcb(ctx, rec->tcb);
    if (pc == kSentinel) sentinel_fatal(rec->tcb, "thread_fiber_entry dispatch");
    g_pc0_reason = 0;
    if (pc != 0) psx_dispatch(ctx, pc);
    debug_server_log_thread_event(psx_get_in_exception() ? 26 : 13, ctx, rec->tcb, rec->tcb, ctx->pc);
    debug_server_log_thread_event(11, ctx, rec->tcb, rec->tcb, ctx->pc);
    rec->finished = 1;
    if (rec->return_fiber) {
        if (psx_sched_tcb_valid(ctx, rec->return_tcb)) {
            psx_sched_set_current_tcb(ctx, rec->return_tcb);
            psx_restore_context_from_tcb(ctx, rec->return_tcb);
        }
        debug_server_log_thread_event(12, ctx, rec->tcb, rec->return_tcb, ctx->pc);
        psx_fiber_switch(rec->return_fiber);
    }
    trap_crash("BIOS thread fiber returned with no scheduler target");
}

void psx_sched_reset_threads_for_tests(void) {
    for (PsxHostThread& r : s_host_threads) {
        if (r.in_use && r.owned && r.fiber && r.fiber != psx_fiber_current()) psx_fiber_destroy(r.fiber);
        r = PsxHostThread{};
    }
    g_sched_return_tcb = 0;
    g_sched_escape = SchedEscape{0, 0, 0};
    s_hle_decided = -1;
}

struct BailSlot {
    uint32_t site_ra, wild_pc, site_sp, guest_sp;
    uint64_t count;
    uint32_t frame;
    uint8_t used;
};
static BailSlot s_bail_ledger[1024];
static uint32_t s_bail_unique = 0;
static int s_bail_first_latched = 0;

void psx_bail_record(uint32_t site_ra, uint32_t wild_pc, uint32_t site_sp, uint32_t guest_sp) {
    if (!s_bail_first_latched) {
        s_bail_first_latched = 1;
        g_bail_first_site_ra = site_ra;
        g_bail_first_wild_pc = wild_pc;
        g_bail_first_site_sp = site_sp;
        g_bail_first_guest_sp = guest_sp;
        g_bail_first_frame = frame32();
        g_bail_first_in_exc = static_cast<uint8_t>(psx_get_in_exception());
    }
    // Open addressing over 1024 slots with up to 16 probes; the mask wraps from the last slot to
    // the first. Slots are not emptied, so reaching a free one shows that the pair is new.
    const uint32_t h = (site_ra * 433u ^ wild_pc * 567u) & 1023u;
    for (uint32_t k = 0; k < 16; ++k) {
        BailSlot& s = s_bail_ledger[(h + k) & 1023u];
        if (s.used && s.site_ra == site_ra && s.wild_pc == wild_pc) {
            ++s.count;
            return;
        }
        if (!s.used) {
            s = BailSlot{site_ra, wild_pc, site_sp, guest_sp, 1, frame32(), 1};
            ++s_bail_unique;
            return;
        }
    }
    // No match and no free slot within the probes: the hit is added to the home slot, so the total
    // is kept, though that count then covers more than one pair.
    ++s_bail_ledger[h].count;
}

void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp,
                         uint32_t* guest_sp, uint64_t* count, uint32_t* unique) {
    const BailSlot* best = nullptr;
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

uint32_t g_ra_trip_site, g_ra_trip_prev_ra, g_ra_trip_pc, g_ra_trip_frame, g_ra_trip_in_exc, g_ra_trip_sp;

void psx_ra_tripwire(CPUState* ctx, uint32_t site, uint32_t previous_ra, uint32_t pc) {
    // Latches the first time ra holds 1 at a site other than 1; later hits return at once, so the
    // first record is preserved.
    if (s_ra_tripwire_latched || site == 1 || ctx->gpr[31] != 1) return;
    s_ra_tripwire_latched = 1;
    g_ra_trip_site = site;
    g_ra_trip_prev_ra = previous_ra;
    g_ra_trip_pc = pc;
    g_ra_trip_frame = frame32();
    g_ra_trip_in_exc = static_cast<uint32_t>(psx_get_in_exception());
    g_ra_trip_sp = ctx->gpr[29];
}

} // extern "C"
