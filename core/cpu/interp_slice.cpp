// Precise slices, the cross-probe, site statistics and the code-window
// classifiers of the interpreter.
#include "core/cpu/interp_slice.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/cpu/interp.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "diagnostics/fatal.h"
#include "gpu/widescreen.h"
#include "host/frontend/frontend.h"
#include "platform/env.h"
#include "platform/fiber.h"

extern "C" {

// Gate for psx_slice_block_impl: while it is 0 a call there returns 0 before touching the context.
// psx_precise_slice_set writes it through the slow-switch macro, so change it there and not by
// direct assignment.
int32_t g_psx_precise_slice = 0;
// Nonzero while a slice is running. A block entry that asks for a slice from inside one sees it
// and gets 0, which keeps slices from nesting.
int32_t g_precise_mode = 0;
uint64_t g_slice_fired = 0, g_slice_irq_taken = 0;
uint32_t g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn;
uint32_t g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr;
uint32_t g_slice_entry_deliverable;
// Exit reasons: 1 the pc no longer satisfies stays(), 2 an unsupported instruction, 3 a pending
// call bail, 4 the pass limit was reached.
uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty,
    g_slice_exit_in_text, g_slice_exit_want;

int32_t g_xprobe_frame_trip = 0, g_xprobe_stk_kb = 0, g_xprobe_warmup = 0;
// Frame 0xFFFFFFFF marks a record that has not counted anything yet, so the first site_stat_note
// opens a frame without pushing an empty one into the history.
SiteStat g_site_interp = {{}, 0, 0, 0xFFFFFFFFu, 0};
SiteStat g_site_dd954 = {{}, 0, 0, 0xFFFFFFFFu, 0};
SiteStat g_site_dd264 = {{}, 0, 0, 0xFFFFFFFFu, 0};

} // extern "C"

namespace {

// -1 means the environment has not been read. The first slice request that passes the early checks
// fills both in, and psx_slice_reset_for_tests puts them back to -1.
int32_t s_slice_always = -1, s_slice_margin = -1;

inline bool in_exc() { return psx_get_in_exception() != 0; }

// Tells whether the CPU would accept an interrupt now. Hardware requests (i_stat & i_mask) need SR
// bit 10; the two software bits 8 and 9 must be set in both SR and CAUSE; either way SR bit 0 must
// be on and no exception may be in progress. With SR = 0x401 a masked-in hardware request is
// accepted, with SR = 0x001 it is not, and with SR = 0x101 and CAUSE = 0x100 the software request
// alone is enough.
bool deliverable(const CPUState* c) {
    const uint32_t sr = c->cop0[PSX_COP0_SR];
    const uint32_t sw = sr & c->cop0[PSX_COP0_CAUSE] & 0x300u;
    if (((i_stat & i_mask) | sw) == 0 || in_exc() || !(sr & 1u)) return false;
    return (sr & 0x400u) != 0 || sw != 0;
}

inline bool is_dirty(uint32_t pc) { return dirty_ram_is_dirty(pc & 0x1FFFFFu) != 0; }

// Stays in the slice: clean game text that is not a function entry.
inline bool stays(uint32_t pc) {
    return psx_game_address_in_text(pc) && !is_dirty(pc) && !psx_game_is_function_entry(pc);
}

// Takes the interrupt at pc; returns the pc to continue at.
uint32_t take_irq(CPUState* c, uint32_t pc) {
    // The snapshot comes before the pump so that it shows the registers that led to the interrupt,
    // not what is left after it.
    g_slice_last_committed = pc;
    g_slice_last_istat = i_stat;
    g_slice_last_imask = i_mask;
    g_slice_last_sr = c->cop0[PSX_COP0_SR];
    // The pump works on the context, so ctx->pc must hold the resume address first. It is read
    // back afterwards because control may have been redirected.
    c->pc = pc;
    dirty_ram_pump_boundary(c, pc, 7);
    ++g_slice_irq_taken;
    return c->pc;
}

// Cross-probe state.
int s_xprobe_tripped = 0;
int s_xprobe_env_done = 0;
// Watched targets with the segment bits masked off (29-bit addresses), so a lookup must mask its
// pc the same way.
uint32_t s_xprobe_watch[32];
int32_t s_xprobe_watch_n = 0;
int s_xprobe_watch_env_done = 0;
// Frame whose crossings are being counted, or -1 before the first one. The s_xf_ counters below it
// belong to this frame until push_summary copies them out.
int64_t s_xf_frame = -1;
uint32_t s_xf_crossings = 0, s_xf_a954 = 0, s_xf_depth_max = 0, s_xf_stk_max_kb = 0;
uint64_t s_xf_cyc_start = 0;
int64_t s_xf_first_depth_frame = -1;
uint64_t s_xf_first_depth_cycle = 0;
uint32_t s_xprobe_trip_frame = 0;

struct XSum {
    uint32_t frame, crossings, a954, depth_max, stk_max_kb;
    uint64_t cycles;
};
// One watched crossing: where it came from and went, a few guest registers, host stack use and the
// interrupt registers at that moment.
struct XDet {
    uint32_t frame;
    uint64_t cycle;
    uint32_t ret, target, ds, sp, ra, stk_kb, istat, imask;
    uint16_t depth;
    uint8_t op, site;
};
XSum g_xsum[512];
// Sequence numbers count records ever written and do not wrap to the ring size. The low bits give
// the slot, and the smaller of sequence and capacity gives how many slots are valid, so both
// capacities must stay powers of two.
uint64_t g_xsum_seq = 0;
XDet g_xdet[16384];
uint64_t g_xdet_seq = 0;

// Replaces the list with up to 32 numbers separated by spaces, tabs, commas or semicolons; null
// empties it. Base 0 lets strtoul accept hex, decimal and octal. "0x8001A954,0x80046264" is stored
// as 0x0001A954 and 0x00046264.
void parse_watch(const char* text) {
    s_xprobe_watch_n = 0;
    if (!text) return;
    const char* p = text;
    while (*p && s_xprobe_watch_n < 32) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') ++p;
        if (!*p) break;
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 0);
        // Text that is not a number ends the parse and keeps the entries read so far. Without
        // this, p would not advance and the rest of the list would fill with zeros.
        if (end == p) break;
        s_xprobe_watch[s_xprobe_watch_n++] = static_cast<uint32_t>(v) & 0x1FFFFFFFu;
        p = end;
    }
}

// Copies the open frame's counters into the ring and leaves that frame open; its cycle figure runs
// from the frame's first crossing to this call.
void push_summary() {
    if (s_xf_frame < 0) return;
    XSum& s = g_xsum[g_xsum_seq & 511u];
    s = XSum{static_cast<uint32_t>(s_xf_frame), s_xf_crossings, s_xf_a954, s_xf_depth_max, s_xf_stk_max_kb,
             psx_get_cycle_count() - s_xf_cyc_start};
    ++g_xsum_seq;
}

// Bounded text writer. len counts the characters the text needs, not those stored, so it can pass
// size. With size 10 and len 8, adding five characters stores one plus the terminator and sets len
// to 13; later calls then pass a null buffer with size 0, which vsnprintf accepts, and go on
// counting.
struct Out {
    char* buf;
    int32_t size;
    int32_t len;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        const int32_t rem = len < size ? size - len : 0;
        const int w = std::vsnprintf(rem > 0 ? buf + len : nullptr, static_cast<size_t>(rem), fmt, ap);
        va_end(ap);
        if (w > 0) len += w;
    }
};

// Classifier caches.
struct CacheEntry {
    // An answer depends on a whole window of code, while the key holds just the site's own word.
    // The code generation stands for the neighbours, so an entry lapses when it changes.
    uint32_t pc, gen, word;
    int32_t answer;
};
CacheEntry s_cull_cache[8192], s_bltz_cache[8192];
struct BackdropEntry {
    uint32_t pc, gen, word;
    // 0 is no match, 1 a positive immediate, 2 a negative one; offset holds the magnitude.
    uint8_t kind;
    int16_t offset;
};
BackdropEntry s_backdrop_cache[8192];

// The mask rounds down to a word and wraps into 2 MiB, so 0x8001A954 and 0x0001A954 read the same
// word.
inline uint32_t ram_word(uint32_t p) {
    uint32_t w;
    std::memcpy(&w, g_psx_ram + (p & 0x1FFFFCu), 4);
    return w;
}

// Copies words from both ends inclusive and stops early at cap or at the end of RAM. The return
// value is the number copied, which callers must use as the window length.
int32_t copy_window(uint32_t from, uint32_t to_incl, uint32_t* out, int32_t cap) {
    int32_t n = 0;
    for (uint32_t a = from; a <= to_incl && n < cap && a < 0x200000u; a += 4) out[n++] = ram_word(a);
    return n;
}

// Shared by both cull queries, each with its own cache. Slots are picked by pc bits 2 to 14, so
// addresses 32 KiB apart share one and the full pc comparison tells them apart.
int cull_classify(uint32_t pc, bool bltz) {
    CacheEntry* cache = bltz ? s_bltz_cache : s_cull_cache;
    CacheEntry& e = cache[(pc & 0x7FFCu) / 4];
    const uint32_t p = pc & 0x1FFFFFFFu;
    const uint32_t word = ram_word(p);
    if (e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word) return e.answer;
    uint32_t win[258];
    // The window is 128 words before the site, the site, and 128 after: for 0x1A954 it runs from
    // 0x1A754 to 0x1AB54, 257 words. Near address 0 or the top of RAM it is cut short.
    const uint32_t from = (p & ~3u) > 512u ? (p & ~3u) - 512u : 0u;
    const uint32_t last = ((p < 0x1FFE00u ? p : 0x1FFE00u) & ~3u) + 512u;
    const int32_t n = copy_window(from, last, win, 257);
    int32_t ans = psx_ws_func_has_screen_cull(win, n);
    // The site's index is taken from the window's real start, since it is 128 only when the start
    // was not clamped to 0.
    if (bltz) ans = ans && psx_ws_cull_bltz_at(win, n, static_cast<int32_t>(((p & ~3u) - from) / 4));
    e = CacheEntry{pc, g_dirty_ram_code_gen, word, ans ? 1 : 0};
    return e.answer;
}

} // namespace

extern "C" {

void psx_precise_slice_init_from_env(void) {
    const char* v = psx_env_get("PSX_PRECISE_SLICE");
    psx_precise_slice_set((v && v[0] == '1') ? 1 : 0);
}

void psx_precise_slice_set(int32_t on) { PSX_SLOW_SWITCH_SET(g_psx_precise_slice, PSX_SLOW_PRECISE_SLICE, on); }

// Interprets from block B when an interrupt could land inside it, so that it is taken at the exact
// instruction. Returns 0 with nothing run when no slice is needed, and the caller runs the block
// its usual way; returns 1 after a slice, with the continuation in ctx->pc. A nonzero force skips
// the event-distance test, but not the gate, nesting and exception checks.
int psx_slice_block_impl(CPUState* ctx, uint32_t B, uint32_t n, int32_t force) {
    if (!g_psx_precise_slice || g_precise_mode || in_exc()) return 0;
    if (s_slice_always < 0) {
        const char* v = psx_env_get("PSX_PRECISE_ALWAYS");
        s_slice_always = (v && v[0] == '1') ? 1 : 0;
    }
    if (s_slice_margin < 0) {
        const long long m = psx_env_int("PSX_PRECISE_MARGIN", 0);
        s_slice_margin = m > 0 ? static_cast<int32_t>(m > 0x7FFFFFFF ? 0x7FFFFFFF : m) : 0;
    }
    const bool deliv = deliverable(ctx);
    if (!deliv && !s_slice_always && force == 0) {
        // The sum is made in 64 bits and capped, because a 32-bit wrap would turn a huge block
        // into a tiny limit. With n = 20 and margin 0, an event 21 cycles away declines the slice
        // and one 20 away starts it.
        const uint64_t lim64 = static_cast<uint64_t>(n) + static_cast<uint64_t>(s_slice_margin);
        const uint32_t lim = lim64 > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(lim64);
        if (cycles_to_next_event() > lim) return 0;
    }
    g_slice_last_block = B;
    g_slice_last_first_pc = B;
    g_slice_last_first_insn = ram_word(B & 0x1FFFFFFFu);
    g_slice_entry_deliverable = deliv ? 1u : 0u;
    ++g_slice_fired;
    ctx->pc = B;
    // These three are changed for the length of the slice and restored at the single exit below,
    // so leave the loop with break, not return.
    const int32_t saved_mode = g_precise_mode;
    const uint32_t saved_active = g_dirty_interp_active;
    const int32_t saved_phase = g_exec_phase;
    g_precise_mode = 1;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    g_slice_exit_reason = 0;
    g_slice_exit_want = 0;

    uint32_t pc = B;
    bool taken = false;
    uint32_t iter = 0;
    uint32_t reason = 4;
    // The loop has two phases. Until an interrupt is taken, each instruction is followed by a
    // delivery check. Afterwards no second one is taken here, and the code runs on until the pc
    // reaches a place where stays() fails. The cap bounds guest loops that never leave. iter
    // counts passes, including those that only took an interrupt.
    for (; iter < 200000u; ++iter) {
        // A request already deliverable on entry is taken at B, before its first instruction runs.
        if (!taken && deliverable(ctx)) {
            pc = take_irq(ctx, pc);
            if (!stays(pc)) {
                reason = 1;
                g_slice_exit_want = 1;
                break;
            }
            taken = true;
            continue;
        }
        // The word is read from RAM on each pass, so code that the slice itself rewrites is seen.
        const uint32_t insn = ram_word(pc & 0x1FFFFFFFu);
        uint32_t next;
        g_unsupported_seen = 0;
        const int r = exec_one_fetched(ctx, pc, insn, &next);
        ++g_dirty_ram_insns_run;
        if (g_unsupported_seen) {
            pc += 4;
            reason = 2;
            break;
        }
        // A transfer leaves its target in ctx->pc; on fall-through the address comes from next and
        // ctx->pc has not been advanced.
        const uint32_t after = r ? ctx->pc : next;
        if (taken) {
            pc = after;
            ctx->pc = pc;
            if (g_psx_call_bail) {
                reason = 3;
                break;
            }
            // After an interrupt the pc may be in the middle of a block, so this test follows each
            // instruction, not just transfers as in the first phase.
            if (!stays(pc)) {
                reason = 1;
                g_slice_exit_want = 1;
                break;
            }
            continue;
        }
        // Delivery is tested at the address after the instruction, so the interrupt returns to the
        // next instruction and does not repeat the finished one.
        if (deliverable(ctx)) {
            pc = take_irq(ctx, after);
            if (!stays(pc)) {
                reason = 1;
                g_slice_exit_want = 1;
                break;
            }
            taken = true;
            continue;
        }
        pc = after;
        ctx->pc = pc;
        if (g_psx_call_bail) {
            reason = 3;
            break;
        }
        // Before an interrupt, straight-line code is not tested, so the block runs on to its next
        // transfer; leaving is considered only there.
        if (r && !stays(pc)) {
            reason = 1;
            g_slice_exit_want = 1;
            break;
        }
    }
    // Each way out of the loop passes here, so ctx->pc agrees with the recorded exit pc whatever
    // the reason.
    ctx->pc = pc;
    g_slice_exit_pc = pc;
    g_slice_exit_reason = reason;
    g_slice_exit_iter = iter;
    g_slice_exit_dirty = is_dirty(pc) ? 1u : 0u;
    g_slice_exit_in_text = psx_game_address_in_text(pc) ? 1u : 0u;
    g_slice_exit_dispatchable = stays(pc) ? 0u : 1u;
    g_precise_mode = saved_mode;
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}

// Sets the limits and clears the trip latch so the probe can halt again. A limit of 0 or less
// turns its check off; warmup is the first frame number at which a trip is allowed.
void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stack_kb, int32_t warmup) {
    g_xprobe_frame_trip = frame_trip;
    g_xprobe_stk_kb = stack_kb;
    g_xprobe_warmup = warmup;
    s_xprobe_tripped = 0;
}

void dirty_ram_xprobe_watch_set(const char* text) {
    // Marks the environment as read, otherwise the next lookup would replace this list with
    // PSX_XPROBE_WATCH.
    s_xprobe_watch_env_done = 1;
    parse_watch(text);
}

// Returns 0 past the end of the list. out may be null when just the existence of an entry matters.
int dirty_ram_xprobe_watch_get(int32_t index, uint32_t* out) {
    if (index < 0 || index >= s_xprobe_watch_n) return 0;
    if (out) *out = s_xprobe_watch[index];
    return 1;
}

int32_t dirty_ram_xprobe_watch_count(void) { return s_xprobe_watch_n; }

// The list is loaded from the environment on the first lookup unless one was set before. The
// segment bits are ignored, so 0x8001A954 and 0xA001A954 match the same entry.
int g_xprobe_watch(uint32_t pc) {
    if (!s_xprobe_watch_env_done) {
        s_xprobe_watch_env_done = 1;
        parse_watch(psx_env_get("PSX_XPROBE_WATCH"));
    }
    const uint32_t p = pc & 0x1FFFFFFFu;
    for (int32_t i = 0; i < s_xprobe_watch_n; ++i)
        if (s_xprobe_watch[i] == p) return 1;
    return 0;
}

// Records a crossing to a watched target and halts if a limit is passed. Returns 0 for an
// unwatched target, which leaves the counters alone, and 1 otherwise.
int dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t return_pc, uint8_t kind) {
    if (!g_xprobe_watch(target)) return 0;
    // Kind 0 records r4, the other kinds r2.
    const uint32_t ds = kind == 0 ? ctx->gpr[4] : ctx->gpr[2];
    const uint32_t sp = ctx->gpr[29], ra = ctx->gpr[31];
    const uint32_t f = static_cast<uint32_t>(s_frame_count);
    if (s_xf_frame == static_cast<int64_t>(f)) {
        ++s_xf_crossings;
    } else {
        // The old frame must be pushed before its number and counters are overwritten. The mixed
        // depth also restarts here, so the depths recorded are relative to the frame's first
        // watched crossing.
        push_summary();
        s_xf_frame = f;
        s_xf_a954 = s_xf_depth_max = s_xf_stk_max_kb = 0;
        s_xf_cyc_start = psx_get_cycle_count();
        g_mixed_depth = 0;
        s_xf_crossings = 1;
    }
    if ((target & 0x1FFFFFFFu) == 0x0001A954u) ++s_xf_a954;
    const uint32_t depth = g_mixed_depth > 0 ? static_cast<uint32_t>(g_mixed_depth) : 0u;
    if (depth > s_xf_depth_max) s_xf_depth_max = depth;
    if (depth > 0 && s_xf_first_depth_frame < 0) {
        s_xf_first_depth_frame = f;
        s_xf_first_depth_cycle = psx_get_cycle_count();
    }
    // The address of a local stands for the current stack position. The host stack grows down from
    // base, so a distance of 300000 bytes gives 292 KiB; a base at or below the position gives 0.
    volatile char here = 0;
    const uintptr_t base = psx_thread_stack_base();
    const uintptr_t pos = reinterpret_cast<uintptr_t>(&here);
    const uint32_t stk_kb = base > pos ? static_cast<uint32_t>((base - pos) / 1024u) : 0u;
    if (stk_kb > s_xf_stk_max_kb) s_xf_stk_max_kb = stk_kb;
    XDet& d = g_xdet[g_xdet_seq & 0x3FFFu];
    d = XDet{f, psx_get_cycle_count(), return_pc, target, ds, sp, ra, stk_kb, i_stat, i_mask,
             static_cast<uint16_t>(depth > 0xFFFFu ? 0xFFFFu : depth), 6, static_cast<uint8_t>(kind + 20)};
    ++g_xdet_seq;
    // Read once. An unset or empty variable keeps the value already held.
    if (!s_xprobe_env_done) {
        s_xprobe_env_done = 1;
        const char* names[3] = {"PSX_XPROBE_FRAME_TRIP", "PSX_XPROBE_STK_KB", "PSX_XPROBE_WARMUP"};
        int32_t* dst[3] = {&g_xprobe_frame_trip, &g_xprobe_stk_kb, &g_xprobe_warmup};
        for (int i = 0; i < 3; ++i) {
            const char* v = psx_env_get(names[i]);
            if (v && v[0]) *dst[i] = static_cast<int32_t>(psx_env_int(names[i], *dst[i]));
        }
    }
    // The record is already in the ring here, so warmup frames and crossings after a trip are
    // still logged; they just cannot halt.
    if (s_xprobe_tripped || static_cast<int64_t>(f) < g_xprobe_warmup) return 1;
    // Both limits are exclusive: with a frame limit of 100 the 101st crossing of a frame trips.
    if ((g_xprobe_frame_trip > 0 && s_xf_crossings > static_cast<uint32_t>(g_xprobe_frame_trip)) ||
        (g_xprobe_stk_kb > 0 && stk_kb > static_cast<uint32_t>(g_xprobe_stk_kb))) {
        s_xprobe_tripped = 1;
        s_xprobe_trip_frame = f;
        psx_fatal_halt("xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over "
                       "armed threshold \xE2\x80\x94 see xprobe rings)");
    }
    return 1;
}

// Writes the probe state as one JSON object and returns the length the composed text needs. A
// result at or above size means the text was cut off.
int32_t dirty_ram_xprobe_json(char* buffer, int32_t size) {
    // Brings the open frame into the summary with its counts so far; it is pushed again when the
    // next frame begins.
    push_summary();
    Out o{buffer, size, 0};
    o.add("{\n    \"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n    \"first_depth_frame\": %u, "
          "\"first_depth_cycle\": %llu,\n    \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d,\n",
          s_xprobe_tripped, s_xprobe_trip_frame, g_mixed_depth,
          static_cast<uint32_t>(s_xf_first_depth_frame < 0 ? 0xFFFFFFFFu : s_xf_first_depth_frame),
          static_cast<unsigned long long>(s_xf_first_depth_cycle), g_xprobe_frame_trip, g_xprobe_stk_kb,
          g_xprobe_warmup);
    static const char* const wops[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};
    static const char* const dops[] = {"JAL", "JALR", "JR", "J", "DD", "BR"};
    o.add("    \"watched\": [");
    // Number of records still in the ring. With 20000 written, 16384 remain and the oldest is
    // number 3616.
    const uint64_t nd = g_xdet_seq < 16384u ? g_xdet_seq : 16384u;
    bool first = true;
    // Stops while there is room for one more entry, so a full buffer drops the newest entries of
    // this section rather than cutting one in half.
    for (uint64_t i = 0; i < nd && o.len < size - 240; ++i) {
        const XDet& d = g_xdet[(g_xdet_seq - nd + i) & 0x3FFFu];
        if (d.op != 6 && !g_xprobe_watch(d.target)) continue;
        o.add("%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\","
              "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u}",
              first ? "" : ",", d.frame, static_cast<unsigned long long>(d.cycle), d.op < 7 ? wops[d.op] : "?",
              d.site, d.ret, d.target, d.ds, d.sp, d.ra, d.depth, d.stk_kb);
        first = false;
    }
    o.add("],\n    \"summary\": [");
    const uint64_t ns = g_xsum_seq < 512u ? g_xsum_seq : 512u;
    for (uint64_t i = 0; i < ns && o.len < size - 160; ++i) {
        const XSum& s = g_xsum[(g_xsum_seq - ns + i) & 511u];
        o.add("%s{\"f\":%u,\"n\":%u,\"a954\":%u,\"dmax\":%u,\"stk\":%u,\"cyc\":%llu}", i ? "," : "", s.frame,
              s.crossings, s.a954, s.depth_max, s.stk_max_kb, static_cast<unsigned long long>(s.cycles));
    }
    o.add("],\n    \"detail\": [");
    // The detail section starts 24 records before the current frame's first one, to show what led
    // up to it, or with the last 24 if that frame has none. If the frame begins at record 90 of
    // 100, records 66 to 99 are printed.
    uint64_t start = g_xdet_seq > 24 ? g_xdet_seq - 24 : 0;
    for (uint64_t i = g_xdet_seq > nd ? g_xdet_seq - nd : 0; i < g_xdet_seq; ++i) {
        if (static_cast<int64_t>(g_xdet[i & 0x3FFFu].frame) == s_xf_frame) {
            start = i > 24 ? i - 24 : 0;
            // Going back 24 may pass the oldest record kept, whose slot now holds a newer one, so
            // the start is moved up to the oldest.
            if (start < g_xdet_seq - nd) start = g_xdet_seq - nd;
            break;
        }
    }
    for (uint64_t i = start; i < g_xdet_seq; ++i) {
        const XDet& d = g_xdet[i & 0x3FFFu];
        o.add("%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\","
              "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u,\"ist\":\"0x%X\",\"imk\":\"0x%X\"}",
              i == start ? "" : ",", d.frame, static_cast<unsigned long long>(d.cycle),
              d.op < 6 ? dops[d.op] : "?", d.site, d.ret, d.target, d.ds, d.sp, d.ra, d.depth, d.stk_kb, d.istat,
              d.imask);
    }
    o.add("]\n  }");
    return o.len;
}

// Counts entries per frame. A frame is closed by the first entry of a later one, so its history
// cycle is the time of that entry, and max_per_frame does not include the frame still being
// counted.
void site_stat_note(SiteStat* s) {
    const uint32_t f = static_cast<uint32_t>(s_frame_count);
    if (f == s->frame) {
        ++s->count;
        return;
    }
    if (s->frame != 0xFFFFFFFFu) {
        auto& h = s->history[s->seq & 31u];
        h.frame = s->frame;
        h.entries = s->count;
        h.cycle = psx_get_cycle_count();
        ++s->seq;
        if (s->count > s->max_per_frame) s->max_per_frame = s->count;
    }
    s->frame = f;
    s->count = 1;
}

int32_t site_json(char* buffer, int32_t size, const char* name, const SiteStat* r) {
    Out o{buffer, size, 0};
    o.add("  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", name ? name : "",
          r->max_per_frame, r->frame, r->count);
    // The history keeps the last 32 closed frames and is printed oldest first.
    const uint64_t n = r->seq < 32 ? r->seq : 32;
    for (uint64_t i = 0; i < n && size - o.len >= 96; ++i) {
        const auto& h = r->history[(r->seq - n + i) & 31u];
        o.add("%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", i ? "," : "", h.frame, h.entries,
              static_cast<unsigned long long>(h.cycle));
    }
    // The trailing comma makes this a member of a larger object, so the caller must write another
    // member after it.
    o.add("]},\n");
    return o.len;
}

int32_t dirty_ram_re954_json(char* buffer, int32_t size) {
    int32_t len = 0;
    const char* names[3] = {"reentry_interp_8001A954", "dispatch_8001A954", "dispatch_80046264"};
    const SiteStat* recs[3] = {&g_site_interp, &g_site_dd954, &g_site_dd264};
    for (int i = 0; i < 3; ++i) {
        const int32_t rem = len < size ? size - len : 0;
        // Once the buffer is full, dummy gives a valid pointer to go with size 0; nothing is
        // stored and the needed length still adds up.
        char dummy[1];
        len += site_json(rem > 0 ? buffer + len : dummy, rem, names[i], recs[i]);
    }
    return len;
}

int ws_cull_site(uint32_t pc) { return cull_classify(pc, false); }
int ws_cull_bltz_site(uint32_t pc) { return cull_classify(pc, true); }

// Recognises a fixed instruction pattern around pc and tells whether pc is one of its two
// adjustable steps. The pattern multiplies a halfword loaded from offset 0x176 by 0x66666667,
// takes the high word and shifts it right by 5, which divides by 80: 800 gives 320, then 10. An
// add or OR using that result and a nonzero immediate add must follow.
int ws_backdrop_site_kind(uint32_t pc, int16_t* offset) {
    BackdropEntry& e = s_backdrop_cache[(pc & 0x7FFCu) / 4];
    const uint32_t p = pc & 0x1FFFFFFFu & ~3u;
    const uint32_t word = ram_word(p);
    if (!(e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word)) {
        uint32_t win[258];
        const uint32_t from = p > 512u ? p - 512u : 0u;
        // One word more than the cull window, 258 in all. The clamp value plus 516 is exactly 2
        // MiB, and copy_window stops there.
        const uint32_t last = (p < 2096636u ? p : 2096636u) + 516u;
        const int32_t n = copy_window(from, last, win, 258);
        uint8_t kind = 0;
        int16_t off = 0;
        auto rs = [](uint32_t w) { return (w >> 21) & 31u; };
        auto rt = [](uint32_t w) { return (w >> 16) & 31u; };
        auto rd = [](uint32_t w) { return (w >> 11) & 31u; };
        int found = 0;
        for (int32_t i = 0; i < n && found < 32; ++i) {
            const uint32_t w = win[i];
            // Only MULT with two different registers qualifies, since one must hold the constant
            // and the other the halfword.
            if ((w >> 26) != 0 || (w & 0x3Fu) != 0x18u || rs(w) == rt(w)) continue;
            bool ok = false;
            // The operands may be in either order, so both assignments are tried. The three setup
            // instructions are sought in the 32 words before the multiply, in whatever order they
            // appear.
            for (int role = 0; role < 2 && !ok; ++role) {
                const uint32_t magic = role ? rt(w) : rs(w), half = role ? rs(w) : rt(w);
                bool lui = false, ori = false, lh = false;
                for (int32_t j = i - 1; j >= 0 && j >= i - 32; --j) {
                    const uint32_t v = win[j], op = v >> 26;
                    if (op == 0x0F && rt(v) == magic && (v & 0xFFFFu) == 0x6666u) lui = true;
                    if (op == 0x0D && rt(v) == magic && (v & 0xFFFFu) == 0x6667u) ori = true;
                    if ((op == 0x21 || op == 0x25) && rt(v) == half && (v & 0xFFFFu) == 0x176u) lh = true;
                }
                ok = lui && ori && lh;
            }
            if (!ok) continue;
            for (int32_t j = i + 1; j < n && j <= i + 17; ++j) {
                const uint32_t v = win[j];
                if ((v >> 26) != 0 || (v & 0x3Fu) != 0x10u) continue;
                const uint32_t r = rd(v);
                if (j + 1 >= n) break;
                const uint32_t s = win[j + 1];
                // The word right after MFHI must be SRA r, r, 5 on the same register; if not, the
                // search goes on to another MFHI within the 17 words.
                if (s != ((r << 16) | (r << 11) | (5u << 6) | 0x3u)) continue;
                int32_t add_i = -1, imm_i = -1;
                uint32_t produced = 0;
                int16_t d = 0;
                // Looks at the next eight words and keeps the first match of each kind. The
                // immediate add may read the quotient itself or, once the add has been found, that
                // add's result.
                for (int32_t k = j + 2; k < n && k <= j + 9; ++k) {
                    const uint32_t u = win[k], op = u >> 26;
                    if (add_i < 0 && op == 0 && ((u & 0x3Fu) == 0x21u || (u & 0x3Fu) == 0x25u) &&
                        (rs(u) == r || rt(u) == r)) {
                        add_i = k;
                        produced = rd(u);
                    } else if (imm_i < 0 && (op == 0x08 || op == 0x09) && (u & 0xFFFFu) != 0 &&
                               (rs(u) == r || (add_i >= 0 && rs(u) == produced))) {
                        imm_i = k;
                        d = static_cast<int16_t>(u & 0xFFFFu);
                    }
                }
                if (add_i >= 0 && imm_i >= 0) {
                    ++found;
                    const uint32_t a_pc = from + 4u * static_cast<uint32_t>(add_i);
                    const uint32_t i_pc = from + 4u * static_cast<uint32_t>(imm_i);
                    // Both the add and the immediate add count as sites of the pattern and report
                    // the same values. An immediate of -320 gives kind 2 and offset 320.
                    if (a_pc == p || i_pc == p) {
                        kind = d > 0 ? 1 : 2;
                        off = static_cast<int16_t>(d < 0 ? -d : d);
                    }
                }
                // Only the first MFHI and shift pair after a multiply is judged, whether or not
                // its adds were found.
                break;
            }
        }
        e = BackdropEntry{pc, g_dirty_ram_code_gen, word, kind, off};
    }
    if (offset) *offset = e.offset;
    return e.kind;
}

// Makes the next use read the environment again and empties the rings and caches. The caches must
// go because RAM reloaded under the same generation could match an old key. The slice gate, the
// probe limits and the site statistics keep their values.
void psx_slice_reset_for_tests(void) {
    s_slice_always = -1;
    s_slice_margin = -1;
    g_precise_mode = 0;
    s_xprobe_tripped = 0;
    s_xprobe_env_done = 0;
    s_xprobe_watch_env_done = 0;
    s_xprobe_watch_n = 0;
    s_xf_frame = -1;
    s_xf_first_depth_frame = -1;
    g_xsum_seq = g_xdet_seq = 0;
    std::memset(s_cull_cache, 0, sizeof s_cull_cache);
    std::memset(s_bltz_cache, 0, sizeof s_bltz_cache);
    std::memset(s_backdrop_cache, 0, sizeof s_backdrop_cache);
}

} // extern "C"
