// Lockstep checker: trace, replay through the interpreter, first divergence.
#include "core/exec/lockstep.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/cpu/interp.h"
#include "core/cpu/interp_internal.h"
#include "diagnostics/rings.h"
#include "host/frontend/frontend.h"

extern "C" {
// Checks compiled code against the interpreter. The memory hooks record the compiled run's
// accesses in mode 1; in mode 2 an interpreter run from the saved registers is fed those reads and
// has its writes compared; mode 0 is off. Three users share the one trace and its mismatch state:
// the block check driven by ls_at_leader, the function check between ls_func_enter and
// ls_func_exit, and the shadow calls for an outside caller. They must therefore exclude each
// other, which the entry tests do. The block and function checks each keep their first divergence
// for the JSON reports.
int32_t g_ls_mode = 0;
int32_t g_ls_replay_active = 0;
int32_t g_ls_suppress_record = 0;
int32_t g_ls_dirty_observe = 0;
}

namespace {

struct TraceRec {
    uint8_t kind; // 0 read, 1 write
    uint8_t size;
    uint32_t address;
    uint32_t value;
};

TraceRec s_ls_trace[LS_TRACE_MAX];
uint32_t s_ls_trace_n = 0, s_ls_trace_idx = 0;
// Set once an access did not fit: the trace then holds just the start of the run and cannot be
// used for a comparison.
bool s_ls_overflow = false;

bool s_ls_mismatch = false;
// Kind 1 is a read that does not fit the next record, 2 is such a write, and 3 is a write with the
// right place but another value.
uint32_t s_ls_m_kind = 0, s_ls_m_pc = 0, s_ls_m_addr = 0, s_ls_m_exp = 0, s_ls_m_act = 0;
// The replay asked for an access after the trace had run out.
bool s_ls_replay_done = false;
uint32_t s_ls_cur_pc = 0;

// 0 is free, 1 a shadow recording, 2 a shadow replay.
int s_ls_shadow_owner = 0;
bool s_ls_shadow_saw_exception = false;

// Block check.
uint32_t s_ls_frame_lo = 0, s_ls_frame_hi = 0;
// s_ls_prev_valid means that a block recording is open, to be closed by the next leader.
bool s_ls_record_only = false, s_ls_prev_valid = false;
uint32_t s_ls_block = 0;
CPUState s_ls_R0;
struct BlockDiv {
    uint32_t found, kind, frame, block, pc, addr, expected, actual;
    uint64_t blocks_checked;
} s_ls_div;
TraceRec s_ls_div_trace[48];
uint32_t s_ls_div_trace_n = 0;
int32_t s_ls_div_idx = -1;

// Function check.
uint32_t s_lsf_frame_lo = 0, s_lsf_frame_hi = 0;
bool s_lsf_record_only = false, s_lsf_active = false, s_lsf_recording = false, s_lsf_saw_irq = false;
uint32_t s_lsf_dispatch_entry = 0, s_lsf_entry = 0, s_lsf_frame = 0;
CPUState s_lsf_R0;
struct FuncDiv {
    uint32_t found, kind, frame, entry, pc, addr, expected, actual, reg, trace_ops, replay_ops, steps;
    uint64_t checked, skip_irq, skip_overflow, skip_unhandled, skip_conflict, skip_disabled;
} s_lsf_div;
TraceRec s_lsf_div_trace[48];
uint32_t s_lsf_div_trace_n = 0;
int32_t s_lsf_div_idx = -1;

// Indexed by the kind numbers that block_replay stores, so the order here and the numbers there
// must change together.
const char* const k_block_kinds[] = {"none",      "reg",       "hi",         "lo",
                                     "write-val", "read-addr", "write-addr", "trace-exhausted",
                                     "compiled-extra-ops", "path-cap"};
// The same for lsf_replay_and_compare. The two tables number alike causes differently: "read-addr"
// is 5 above and 6 here.
const char* const k_func_kinds[] = {"none",      "gpr",       "hi",         "lo",
                                    "pc",        "write-val", "read-addr",  "write-addr",
                                    "trace-exhausted", "trace-leftover", "path-cap", "unsupported"};

inline uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }

void trace_reset() {
    s_ls_trace_n = 0;
    s_ls_trace_idx = 0;
    s_ls_overflow = false;
}

void mismatch_reset() {
    s_ls_mismatch = false;
    s_ls_m_kind = s_ls_m_pc = s_ls_m_addr = s_ls_m_exp = s_ls_m_act = 0;
    s_ls_replay_done = false;
}

// Keeps the first mismatch, since later ones may just follow from it.
void flag_mismatch(uint32_t kind, uint32_t addr, uint32_t exp, uint32_t act) {
    if (s_ls_mismatch) return;
    s_ls_mismatch = true;
    s_ls_m_kind = kind;
    s_ls_m_pc = s_ls_cur_pc;
    s_ls_m_addr = addr;
    s_ls_m_exp = exp;
    s_ls_m_act = act;
}

void append(uint8_t kind, uint32_t address, uint32_t size, uint32_t value) {
    if (s_ls_trace_n >= LS_TRACE_MAX) {
        s_ls_overflow = true;
        return;
    }
    s_ls_trace[s_ls_trace_n++] = TraceRec{kind, static_cast<uint8_t>(size), address, value};
}

// Runs one instruction of a replay. Returns 0 fall-through, 1 control
// transfer, -1 unsupported.
int replay_step(CPUState* c, uint32_t* pc) {
    // Lets the memory hooks, which are not given a pc, name the instruction that caused a
    // mismatch.
    s_ls_cur_pc = *pc;
    // Cleared first, so that a set flag afterwards belongs to this instruction.
    g_unsupported_seen = 0;
    uint32_t next;
    const int r = exec_one_fetched(c, *pc, fetch_word(*pc & 0x1FFFFFu), &next);
    if (g_unsupported_seen) return -1;
    *pc = r ? c->pc : next;
    return r;
}

// Keeps the first 48 records at most; the divergence index stored beside them may point further
// on.
uint32_t copy_trace(TraceRec* out) {
    const uint32_t n = s_ls_trace_n < 48 ? s_ls_trace_n : 48;
    std::memcpy(out, s_ls_trace, n * sizeof(TraceRec));
    return n;
}

// From here until end_replay, memory accesses that reach the hooks are answered from the trace.
// The pending-load flag is cleared at both ends, so that a delayed load crosses neither into the
// replay nor back out of it.
void begin_replay() {
    ls_set_replay_active(1);
    ls_set_mode(2);
    s_ls_trace_idx = 0;
    mismatch_reset();
    s_ld_pend_armed = 0;
}

void end_replay() {
    ls_set_mode(0);
    ls_set_replay_active(0);
    s_ld_pend_armed = 0;
}

// Replays one function segment on a copy of the registers saved at its start, then looks for the
// first difference from the compiled result in after. It must run with recording already switched
// off and the trace complete.
void lsf_replay_and_compare(CPUState* after, uint32_t frame, uint32_t entry) {
    CPUState scratch = s_lsf_R0;
    // The interpreter changes these globals during the replay; they are put back below so that the
    // live run does not see the replay's values.
    const uint8_t saved_seen = g_unsupported_seen;
    const uint32_t saved_upc = g_unsupported_pc, saved_uinsn = g_unsupported_insn;
    const char* const saved_reason = g_unsupported_reason;
    const uint32_t saved_store_pc = g_debug_last_store_pc;
    const uint32_t saved_func = g_debug_current_func_addr;
    begin_replay();
    const uint32_t target = after->pc;
    uint32_t pc = entry;
    uint32_t steps = 0;
    bool unsupported = false, converged = false;
    uint32_t bad_insn = 0;
    while (steps < 250000u) {
        // Back at the compiled run's exit pc: the segment is over, whatever
        // is left in the trace is reported as left over.
        if (target != 0 && ((pc ^ target) & 0x1FFFFFFFu) == 0) {
            converged = true;
            break;
        }
        if (s_ls_mismatch || s_ls_replay_done) break;
        const uint32_t at = pc;
        const int r = replay_step(&scratch, &pc);
        ++steps;
        if (r < 0) {
            unsupported = true;
            bad_insn = fetch_word(at & 0x1FFFFFu);
            break;
        }
    }
    const bool capped = steps >= 250000u && !converged;
    scratch.pc = pc;
    end_replay();
    g_unsupported_seen = saved_seen;
    g_unsupported_pc = saved_upc;
    g_unsupported_insn = saved_uinsn;
    g_unsupported_reason = saved_reason;
    g_debug_last_store_pc = saved_store_pc;
    g_debug_current_func_addr = saved_func;
    ++s_lsf_div.checked;
    // Segments are still counted after a divergence, but the first report is kept.
    if (s_lsf_div.found) return;

    uint32_t kind = 0, addr = 0, exp = 0, act = 0, reg = 0;
    // The causes are tried from the earliest failure to the latest. Registers are compared last,
    // because they mean little if the replay stopped early or did not use the same accesses.
    if (unsupported) {
        kind = 11;
        act = bad_insn;
    } else if (s_ls_mismatch) {
        // Turns a hook kind into an index of k_func_kinds: 1 becomes 6 (read-addr), 2 becomes 7
        // (write-addr) and 3 becomes 5 (write-val).
        kind = s_ls_m_kind == 1 ? 6 : s_ls_m_kind == 2 ? 7 : s_ls_m_kind == 3 ? 5 : 8;
        addr = s_ls_m_addr;
        exp = s_ls_m_exp;
        act = s_ls_m_act;
    } else if (s_ls_replay_done) {
        kind = 8;
        exp = s_ls_trace_n;
        act = s_ls_trace_idx;
    } else if (capped && target != 0) {
        kind = 10;
        exp = target;
        act = pc;
    } else if (s_ls_trace_idx != s_ls_trace_n) {
        // The compiled run made accesses the interpreter did not: with 12 recorded and 10
        // replayed, expected is 12 and actual is 10.
        kind = 9;
        exp = s_ls_trace_n;
        act = s_ls_trace_idx;
    } else if (target != 0 && ((pc ^ target) & 0x1FFFFFFFu) != 0) {
        kind = 4;
        exp = pc;
        act = target;
    } else {
        // Reports the lowest-numbered register that differs; expected is the interpreter's value,
        // actual the compiled one.
        for (uint32_t i = 0; i < 32 && kind == 0; ++i) {
            if (scratch.gpr[i] != after->gpr[i]) {
                kind = 1;
                reg = i;
                exp = scratch.gpr[i];
                act = after->gpr[i];
            }
        }
        if (kind == 0 && scratch.hi != after->hi) {
            kind = 2;
            exp = scratch.hi;
            act = after->hi;
        } else if (kind == 0 && scratch.lo != after->lo) {
            kind = 3;
            exp = scratch.lo;
            act = after->lo;
        }
    }
    if (kind == 0) return;
    s_lsf_div.found = 1;
    s_lsf_div.kind = kind;
    s_lsf_div.frame = frame;
    s_lsf_div.entry = entry;
    // The instruction that raised the mismatch, or else where the replay stopped.
    s_lsf_div.pc = s_ls_mismatch ? s_ls_m_pc : pc;
    s_lsf_div.addr = addr;
    s_lsf_div.expected = exp;
    s_lsf_div.actual = act;
    s_lsf_div.reg = reg;
    s_lsf_div.trace_ops = s_ls_trace_n;
    s_lsf_div.replay_ops = s_ls_trace_idx;
    s_lsf_div.steps = steps;
    s_lsf_div_trace_n = copy_trace(s_lsf_div_trace);
    s_lsf_div_idx = static_cast<int32_t>(s_ls_trace_idx);
}

// Replays the recorded block from its leader until the new leader.
void block_replay(uint32_t new_leader) {
    CPUState scratch = s_ls_R0;
    begin_replay();
    uint32_t pc = s_ls_block;
    // Ends at the new leader, at a control transfer, at an unsupported instruction or after 512
    // steps. Registers are not compared here; the check covers the memory accesses up to that
    // point.
    for (uint32_t i = 0; i < 512u; ++i) {
        if (((pc ^ new_leader) & 0x1FFFFFFFu) == 0 || s_ls_mismatch || s_ls_replay_done) break;
        if (replay_step(&scratch, &pc) != 0) break;
    }
    end_replay();
    ++s_ls_div.blocks_checked;
    if (!s_ls_mismatch) return;
    s_ls_div.found = 1;
    // Hook kinds in the numbering of k_block_kinds: 1 becomes 5, 2 becomes 6, 3 becomes 4.
    s_ls_div.kind = s_ls_m_kind == 1 ? 5 : s_ls_m_kind == 2 ? 6 : s_ls_m_kind == 3 ? 4 : 7;
    s_ls_div.frame = frame_now();
    s_ls_div.block = s_ls_block;
    s_ls_div.pc = s_ls_m_pc;
    s_ls_div.addr = s_ls_m_addr;
    s_ls_div.expected = s_ls_m_exp;
    s_ls_div.actual = s_ls_m_act;
    s_ls_div_trace_n = copy_trace(s_ls_div_trace);
    s_ls_div_idx = static_cast<int32_t>(s_ls_trace_idx);
}

// Appends formatted text to a fixed buffer. len counts the text wanted, not the text stored, so it
// can pass size.
struct Out {
    char* buf;
    int size;
    int len;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int room() const { return size - len; }
};

void Out::add(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // With size 100 and len 90, a text of 30 characters stores 9 and a terminator and moves len to
    // 120; later calls then have no room and pass a null buffer with length 0, which vsnprintf
    // accepts.
    const int rem = len < size ? size - len : 0;
    const int w = std::vsnprintf(rem > 0 ? buf + len : nullptr, static_cast<size_t>(rem), fmt, ap);
    va_end(ap);
    if (w > 0) len += w;
}

void trace_list(Out& o, const TraceRec* t, uint32_t n) {
    // An entry with a one-digit size takes at most 23 characters, so stopping at 48 leaves space
    // for the closing brackets.
    for (uint32_t i = 0; i < n && o.room() > 48; ++i)
        o.add("%s\"%c%d:%08X=%08X\"", i ? "," : "", t[i].kind ? 'W' : 'R', t[i].size, t[i].address, t[i].value);
}

} // namespace

extern "C" {

// Recording passes the value through. Replay returns the recorded value instead, so the
// interpreter sees what the compiled run saw even where memory has changed since.
uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value) {
    if (g_ls_mode == 1) {
        append(0, address, size, value);
        return value;
    }
    if (g_ls_mode != 2) return value;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = true;
        return 0;
    }
    const TraceRec& r = s_ls_trace[s_ls_trace_idx];
    if (r.kind == 0 && r.size == size && r.address == address) {
        ++s_ls_trace_idx;
        return r.value;
    }
    // A wrong kind or size lands here too, so both reported addresses can be equal: a 2-byte read
    // where a 4-byte read of the same address was recorded.
    flag_mismatch(1, address, address, r.address);
    return 0;
}

void ls_write_hook(uint32_t address, uint32_t size, uint32_t value) {
    if (g_ls_mode == 1) {
        append(1, address, size, value);
        return;
    }
    if (g_ls_mode != 2) return;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = true;
        return;
    }
    const TraceRec& r = s_ls_trace[s_ls_trace_idx];
    if (r.kind == 1 && r.size == size && r.address == address) {
        // A wrong value still uses up its record, as the access itself lines up; a wrong address
        // or size leaves the index where it is.
        if (r.value != value) flag_mismatch(3, address, value, r.value);
        ++s_ls_trace_idx;
        return;
    }
    flag_mismatch(2, address, address, r.address);
}

// Returns 0 unless the trace is free: no shadow phase, active mode, function check or open block
// recording.
int ls_shadow_record_begin(void) {
    if (s_ls_shadow_owner != 0 || g_ls_mode != 0 || g_ls_replay_active || s_lsf_active || s_ls_prev_valid)
        return 0;
    trace_reset();
    mismatch_reset();
    s_ls_shadow_saw_exception = false;
    s_ls_shadow_owner = 1;
    ls_set_mode(1);
    return 1;
}

int ls_shadow_record_end(uint32_t* records, uint32_t* saw_exception) {
    if (s_ls_shadow_owner != 1) return 0;
    ls_set_mode(0);
    s_ls_shadow_owner = 0;
    if (records) *records = s_ls_trace_n;
    if (saw_exception) *saw_exception = s_ls_shadow_saw_exception ? 1u : 0u;
    // The counts are handed out even on overflow, but the 0 tells the caller that the trace cannot
    // be replayed.
    return s_ls_overflow ? 0 : 1;
}

// Replays whatever trace was recorded last, so it has to follow ls_shadow_record_end before
// another check starts recording.
int ls_shadow_replay_begin(void) {
    if (s_ls_shadow_owner != 0 || g_ls_mode != 0 || g_ls_replay_active || s_ls_overflow) return 0;
    s_ls_trace_idx = 0;
    mismatch_reset();
    s_ls_shadow_owner = 2;
    ls_set_replay_active(1);
    ls_set_mode(2);
    return 1;
}

int ls_shadow_replay_end(uint32_t* consumed, uint32_t* kind, uint32_t* pc, uint32_t* addr,
                         uint32_t* expected, uint32_t* actual) {
    if (s_ls_shadow_owner != 2) return 0;
    ls_set_mode(0);
    ls_set_replay_active(0);
    s_ls_shadow_owner = 0;
    if (consumed) *consumed = s_ls_trace_idx;
    if (kind) *kind = s_ls_m_kind;
    if (pc) *pc = s_ls_m_pc;
    if (addr) *addr = s_ls_m_addr;
    if (expected) *expected = s_ls_m_exp;
    if (actual) *actual = s_ls_m_act;
    // Success needs the whole trace used, no mismatch and no access past its end.
    return (s_ls_trace_idx == s_ls_trace_n && !s_ls_mismatch && !s_ls_replay_done) ? 1 : 0;
}

void ls_shadow_abort(void) {
    ls_set_mode(0);
    ls_set_replay_active(0);
    s_ls_shadow_owner = 0;
    s_ls_shadow_saw_exception = false;
}

// The handler's accesses would sit in the trace although the replay does not enter the handler, so
// the recording is marked and its user can discard it.
void ls_note_exception_entry(void) {
    if (s_lsf_active) s_lsf_saw_irq = true;
    if (s_ls_shadow_owner == 1) s_ls_shadow_saw_exception = true;
}

void ls_suppress_begin(void) { ls_suppress_record_raise(); }
void ls_suppress_end(void) {
    ls_suppress_record_lower();
}

// Both ends are inclusive, and an upper end of 0 turns the block check off.
void ls_set_window(uint32_t lo, uint32_t hi) {
    s_ls_frame_lo = lo;
    s_ls_frame_hi = hi;
}
void ls_set_record_only(int flag) { s_ls_record_only = flag != 0; }
void ls_func_set_window(uint32_t lo, uint32_t hi) {
    s_lsf_frame_lo = lo;
    s_lsf_frame_hi = hi;
}
void ls_func_set_record_only(int flag) { s_lsf_record_only = flag != 0; }
int ls_func_active(void) { return s_lsf_active ? 1 : 0; }

// Does two jobs at a block start: it opens the recording of a function check that is waiting for
// its first leader, or else closes the previous block, checks it and opens the next.
void ls_at_leader(uint32_t leader_pc, const CPUState* snapshot) {
    if (s_lsf_active && !s_lsf_recording && s_ls_shadow_owner == 0 && g_ls_mode == 0 && snapshot) {
        s_lsf_R0 = *snapshot;
        // The top bit is set, so a leader given as 0x00012340 is stored as 0x80012340.
        s_lsf_entry = leader_pc | 0x80000000u;
        trace_reset();
        mismatch_reset();
        s_lsf_recording = true;
        ls_set_mode(1);
        return;
    }
    if (s_ls_frame_hi == 0 || s_ls_div.found || g_ls_replay_active || s_lsf_active || s_ls_shadow_owner)
        return;
    const uint32_t f = frame_now();
    if (f < s_ls_frame_lo || f > s_ls_frame_hi) {
        // The frame window has been left: the open recording is dropped without a replay.
        if (s_ls_prev_valid) ls_set_mode(0);
        s_ls_prev_valid = false;
        return;
    }
    if (s_ls_prev_valid) {
        // Recording stops before the replay, which reads the same trace and sets its own mode.
        ls_set_mode(0);
        s_ls_prev_valid = false;
        if (s_ls_record_only) {
            ++s_ls_div.blocks_checked;
        } else {
            block_replay(leader_pc);
            if (s_ls_div.found) return;
        }
    }
    const uint32_t p = leader_pc & 0x1FFFFFFFu;
    // Limits the check to RAM from 0x10000 up: 0x80012340 masks to 0x12340 and passes, 0xBFC00000
    // masks to 0x1FC00000 and does not.
    if (p >= 0x10000u && p <= 0x1FFFFFu && !g_ls_dirty_observe && snapshot) {
        s_ls_R0 = *snapshot;
        s_ls_block = leader_pc;
        trace_reset();
        mismatch_reset();
        s_ls_prev_valid = true;
        ls_set_mode(1);
    }
}

void ls_func_enter(uint32_t entry, int flag) {
    if (!flag || s_lsf_frame_hi == 0 || s_lsf_div.found) return;
    // A function entered while another check is running is counted and left alone, as it would
    // overwrite the shared trace.
    if (g_ls_replay_active || g_ls_mode != 0 || s_lsf_active) {
        ++s_lsf_div.skip_conflict;
        return;
    }
    if (psx_get_in_exception()) {
        ++s_lsf_div.skip_irq;
        return;
    }
    const uint32_t f = frame_now();
    if (f < s_lsf_frame_lo || f > s_lsf_frame_hi) {
        ++s_lsf_div.skip_disabled;
        return;
    }
    const uint32_t p = entry & 0x1FFFFFFFu;
    if (p < 0x10000u || p > 0x1FFFFFu) return;
    s_lsf_dispatch_entry = s_lsf_entry = entry;
    s_lsf_frame = f;
    s_lsf_saw_irq = false;
    s_lsf_active = true;
    // Nothing is recorded yet; ls_at_leader takes the register snapshot and starts the trace at
    // the first leader.
    s_lsf_recording = false;
}

void ls_func_exit(uint32_t entry, CPUState* ctx, int ran) {
    if (!s_lsf_active) return;
    // Stops recording before anything else, so that neither the comparison nor later guest code
    // adds to the trace.
    ls_set_mode(0);
    s_lsf_active = false;
    const bool recording = s_lsf_recording;
    s_lsf_recording = false;
    // An exit for another entry also ends the active check. One counter is raised per exit, by the
    // first reason that applies.
    if (entry != s_lsf_dispatch_entry) {
        ++s_lsf_div.skip_conflict;
    } else if (!recording || !ran) {
        ++s_lsf_div.skip_unhandled;
    } else if (s_lsf_saw_irq) {
        ++s_lsf_div.skip_irq;
    } else if (s_ls_overflow) {
        ++s_lsf_div.skip_overflow;
    } else if (s_lsf_record_only) {
        ++s_lsf_div.checked;
    } else {
        lsf_replay_and_compare(ctx, s_lsf_frame, s_lsf_entry);
    }
}

// Returns the length the text asked for; a result of size or more means that it was cut short.
int ls_get_diverge_json(char* buffer, int size) {
    Out o{buffer, size, 0};
    const BlockDiv& d = s_ls_div;
    o.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
          "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"blocks_checked\":%llu,"
          "\"window\":[%u,%u],\"div_idx\":%d,\"trace\":[",
          static_cast<int>(d.found), k_block_kinds[d.kind < 10 ? d.kind : 0], d.frame, d.block, d.pc, d.addr,
          d.expected, d.actual, 0, static_cast<unsigned long long>(d.blocks_checked), s_ls_frame_lo,
          s_ls_frame_hi, s_ls_div_idx);
    trace_list(o, s_ls_div_trace, s_ls_div_trace_n);
    o.add("]}");
    return o.len;
}

int ls_get_func_json(char* buffer, int size) {
    Out o{buffer, size, 0};
    const FuncDiv& d = s_lsf_div;
    o.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
          "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"segments_checked\":%llu,"
          "\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,"
          "\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,"
          "\"div_idx\":%d,\"trace\":[",
          static_cast<int>(d.found), k_func_kinds[d.kind < 12 ? d.kind : 0], d.frame, d.entry, d.pc, d.addr,
          d.expected, d.actual, static_cast<int>(d.reg), static_cast<unsigned long long>(d.checked),
          static_cast<unsigned long long>(d.skip_irq), static_cast<unsigned long long>(d.skip_overflow),
          static_cast<unsigned long long>(d.skip_unhandled), static_cast<unsigned long long>(d.skip_conflict),
          static_cast<unsigned long long>(d.skip_disabled), s_lsf_frame_lo, s_lsf_frame_hi, d.trace_ops,
          d.replay_ops, d.steps, s_lsf_div_idx);
    trace_list(o, s_lsf_div_trace, s_lsf_div_trace_n);
    o.add("]}");
    return o.len;
}

void ls_reset_for_tests(void) {
    ls_set_mode(0);
    ls_set_replay_active(0);
    ls_suppress_record_set(0);
    g_ls_dirty_observe = 0;
    // Setting the counts to zero is enough; old records stay in the array but are out of reach.
    trace_reset();
    mismatch_reset();
    s_ls_shadow_owner = 0;
    s_ls_shadow_saw_exception = false;
    s_ls_frame_lo = s_ls_frame_hi = 0;
    s_ls_record_only = s_ls_prev_valid = false;
    s_ls_div = BlockDiv{};
    s_ls_div_trace_n = 0;
    s_ls_div_idx = -1;
    s_lsf_frame_lo = s_lsf_frame_hi = 0;
    s_lsf_record_only = s_lsf_active = s_lsf_recording = s_lsf_saw_irq = false;
    s_lsf_div = FuncDiv{};
    s_lsf_div_trace_n = 0;
    s_lsf_div_idx = -1;
}

} // extern "C"
