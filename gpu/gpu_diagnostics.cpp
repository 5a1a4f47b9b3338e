// GPU diagnostics: command counters, the ring of recent GP0 packets with their guest origin,
// the VRAM transfer histories and the shaded-quad capture.
#include <cstdlib>
#include <cstring>

#include "core/exec/dispatch.h"
#include "core/bus/memory.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/rings.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen.h"
#include "host/frontend/frontend.h"

// Records GPU activity for later inspection and hands it out through C getters. Packets go to a
// circular buffer that keeps the newest, while transfers go to fixed tables that keep the earliest
// and then refuse new ones. A transfer header opens a slot and the data words that follow are
// credited to it, so the header call has to come first. Shaded quads are taken only between arming
// and the next read-out. The history getters skip null output pointers and return 0 for a slot
// that was not filled.
static_assert(sizeof(GpuGp0RingRecord) == 104, "GP0 ring record is 104 bytes");
static_assert(sizeof(GpuShadedQuadRecord) == 48, "shaded-quad record is 48 bytes");

namespace gpu_core {

uint64_t gp0_write_count, gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count,
    gp0_copy_count;
uint32_t gp0_opcode_count[256];

namespace {

// A power of two, so an index wraps with a mask. At 104 bytes a record the full ring takes 104
// MiB, allocated by the first recorded packet.
constexpr uint32_t kRingSize = 1u << 20;
GpuGp0RingRecord* gp0_ring = nullptr;
// Next slot to write. Once the ring has wrapped, this is also the oldest record.
uint32_t gp0_ring_head = 0;
uint64_t gp0_ring_seq = 0;

struct A0Record {
    uint16_t x, y, w, h;
    uint32_t first[4];
    uint32_t words_seen;
    uint32_t func;
    uint32_t sp, ra, s1, s2, a0, a1;
    uint32_t frame;
    uint32_t stack[10];
};
static_assert(sizeof(A0Record) == 100, "CPU-to-VRAM history record is 100 bytes");
A0Record a0_history[128];
int a0_history_count = 0;
// Index of the record that incoming data words belong to; -1 until the first header arrives.
int a0_capture_slot = -1;

struct C0Record {
    uint16_t x, y, w, h;
    uint32_t func, sp, s1;
    uint32_t first[4];
    uint32_t reads_seen;
};
static_assert(sizeof(C0Record) == 40, "VRAM-to-CPU history record is 40 bytes");
C0Record c0_history_fwd[32];
int c0_history_count_fwd = 0;
int c0_capture_slot_fwd = -1;

uint8_t sq_cap_armed = 0;
int sq_cap_count = 0;
GpuShadedQuadRecord sq_cap_buf[32];

inline uint32_t frame_number() { return (uint32_t)s_frame_count; }

// Tells whether a stack word could be a return address: word-aligned and within 0x80010000 to
// 0x8011FFFF. With need_call the instruction eight bytes earlier must also be a call, because a
// MIPS call returns past its delay slot. For w = 0x80010008 the word at RAM offset 0x10000 is
// tested.
bool is_return_candidate(const uint8_t* ram, uint32_t w, bool need_call) {
    if ((w & 3) || w < 0x80010000u || w >= 0x80120000u) return false;
    if (!need_call) return true;
    const uint32_t at = (w - 8) & 0x1FFFFF;
    uint32_t insn;
    std::memcpy(&insn, ram + at, 4);
    const uint32_t op = insn >> 26;
    return op == 3 || (op == 0 && (insn & 0x3F) == 9);
}

// Collects up to six likely return addresses from the 1024 bytes above the guest stack pointer.
// The caller has zeroed the record, so unused entries stay 0.
void scan_stack(GpuGp0RingRecord* r) {
    const uint8_t* ram = memory_get_ram_ptr();
    if (!ram) return;
    const uint32_t sp = debug_guest_sp();
    r->guest_sp = sp;
    // An address with any of bits 23 to 28 set, such as the scratchpad at 0x1F800000, is not main
    // RAM and would be masked to an unrelated offset below. guest_sp is already stored by then.
    if (sp & 0x1F800000u) return;
    // The first pass demands a preceding call instruction. Only if it finds nothing does the
    // second accept a word by range and alignment alone.
    for (int pass = 0; pass < 2; ++pass) {
        int n = 0;
        for (uint32_t off = 0; off < 1024 && n < 6; off += 4) {
            uint32_t w;
            std::memcpy(&w, ram + ((sp + off) & 0x1FFFFC), 4);
            if (is_return_candidate(ram, w, pass == 0)) r->return_candidates[n++] = w;
        }
        if (n) return;
    }
}

}  // namespace

void gp0_ring_record(const uint32_t* words, int count) {
    if (!gp0_ring) {
        gp0_ring = static_cast<GpuGp0RingRecord*>(std::calloc(kRingSize, sizeof(GpuGp0RingRecord)));
        if (!gp0_ring) return;
    }
    GpuGp0RingRecord* r = &gp0_ring[gp0_ring_head];
    // The slot may hold an older packet, whose words and return candidates would otherwise show
    // through in a shorter one.
    std::memset(r, 0, sizeof *r);
    r->frame = frame_number();
    r->seq = (uint32_t)gp0_ring_seq;
    r->source_addr = gp0_cmd_source_addr;
    r->store_pc = g_debug_last_store_pc;
    r->func_addr = g_debug_current_func_addr;
    r->guest_ra = debug_guest_ra();
    r->command = (uint8_t)(words[0] >> 24);
    // The reported length may exceed the twelve words stored below: a count of 20 gives word_count
    // 20 with words 0 to 11 kept. A negative count is reported as 1 and stores no words.
    r->word_count = (uint8_t)(count < 0 ? 1 : (count > 255 ? 255 : count));
    r->ot_rank = gpu_ws_ot_rank();
    const int n = count < 0 ? 0 : (count > 12 ? 12 : count);
    for (int i = 0; i < n; ++i) r->words[i] = words[i];
    if (r->command == 0x80) scan_stack(r);
    gp0_ring_head = (gp0_ring_head + 1) & (kRingSize - 1);
    gp0_ring_seq++;
}

void diag_a0_header(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    if (a0_history_count >= 128) return;  // the slot keeps pointing at the last record
    A0Record& r = a0_history[a0_history_count];
    std::memset(&r, 0, sizeof r);
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    r.func = g_debug_current_func_addr;
    r.frame = frame_number();
    if (const CPUState* cpu = debug_cpu_ptr) {
        r.sp = cpu->gpr[29];
        r.ra = cpu->gpr[31];
        r.s1 = cpu->gpr[17];
        r.s2 = cpu->gpr[18];
        r.a0 = cpu->gpr[4];
        r.a1 = cpu->gpr[5];
        const uint32_t base = r.sp & 0x1FFFFFFF;
        // Stops at the end of the 2 MB RAM: with sp at 0x801FFFF8 only two words fit, and the
        // other eight stay 0.
        for (int i = 0; i < 10 && base + 4u * i + 4 <= 0x200000u; ++i)
            r.stack[i] = psx_read_word(r.sp + 4u * i);
    }
    a0_capture_slot = a0_history_count++;
}

void diag_a0_word(uint32_t word) {
    if (a0_capture_slot < 0) return;
    A0Record& r = a0_history[a0_capture_slot];
    if (r.words_seen < 4) r.first[r.words_seen] = word;
    r.words_seen++;
}

void diag_c0_header(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    if (c0_history_count_fwd >= 32) return;
    C0Record& r = c0_history_fwd[c0_history_count_fwd];
    std::memset(&r, 0, sizeof r);
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    r.func = g_debug_current_func_addr;
    if (const CPUState* cpu = debug_cpu_ptr) {
        r.sp = cpu->gpr[29];
        r.s1 = cpu->gpr[17];
    }
    c0_capture_slot_fwd = c0_history_count_fwd++;
}

void diag_c0_read(uint32_t value) {
    if (c0_capture_slot_fwd < 0) return;
    C0Record& r = c0_history_fwd[c0_capture_slot_fwd];
    if (r.reads_seen < 4) r.first[r.reads_seen] = value;
    r.reads_seen++;
}

// gpu_read_gpuread calls this after handing over the last pixels, so a later read cannot be added
// to a finished record.
void diag_c0_end(void) { c0_capture_slot_fwd = -1; }

void diag_shaded_quad(const int32_t xs[4], const int32_t ys[4], const uint32_t cs[4]) {
    if (!sq_cap_armed || sq_cap_count >= 32) return;
    GpuShadedQuadRecord& r = sq_cap_buf[sq_cap_count++];
    for (int i = 0; i < 4; ++i) {
        r.x[i] = xs[i];
        r.y[i] = ys[i];
        r.colour[i] = cs[i];
    }
}

}  // namespace gpu_core

using namespace gpu_core;

extern "C" {

uint64_t gpu_get_gp0_count(void) { return gp0_write_count; }

void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env,
                       uint64_t* copy) {
    if (nop) *nop = gp0_nop_count;
    if (fill) *fill = gp0_fill_count;
    if (draw) *draw = gp0_draw_count;
    if (env) *env = gp0_env_count;
    if (copy) *copy = gp0_copy_count;
}

uint32_t gpu_get_opcode_count(uint8_t command) { return gp0_opcode_count[command]; }
uint64_t gpu_gp0_ring_total(void) { return gp0_ring_seq; }
uint32_t gpu_gp0_ring_capacity(void) { return kRingSize; }
uint32_t gpu_gp0_ring_max_words(void) { return 12; }

// Scans from oldest to newest, so when more than max packets match, the earliest ones are
// returned.
int gpu_gp0_ring_dump_frame(uint32_t frame, GpuGp0RingRecord* out, int max) {
    if (!gp0_ring || max <= 0 || !out) return 0;
    // Before the first wrap only gp0_ring_seq slots are filled, starting at 0; afterwards all are,
    // and the oldest is the one the head will overwrite next.
    const uint64_t held = gp0_ring_seq < kRingSize ? gp0_ring_seq : kRingSize;
    const uint32_t oldest = gp0_ring_seq < kRingSize ? 0 : gp0_ring_head;
    int n = 0;
    for (uint64_t i = 0; i < held && n < max; ++i) {
        const GpuGp0RingRecord& r = gp0_ring[(oldest + i) & (kRingSize - 1)];
        if (r.frame == frame) out[n++] = r;
    }
    return n;
}

// Reports 0 and 0 for an empty ring, which looks the same as a ring holding only frame 0.
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last) {
    uint32_t f = 0, l = 0;
    if (gp0_ring && gp0_ring_seq) {
        const uint32_t oldest = gp0_ring_seq < kRingSize ? 0 : gp0_ring_head;
        f = gp0_ring[oldest].frame;
        l = gp0_ring[(gp0_ring_head + kRingSize - 1) & (kRingSize - 1)].frame;
    }
    if (first) *first = f;
    if (last) *last = l;
}

int gpu_get_a0_count(void) { return a0_history_count; }
int gpu_get_c0_count(void) { return c0_history_count_fwd; }

int gpu_get_a0_history(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h,
                       uint32_t* first_word, uint32_t* second_word, uint32_t* words_seen) {
    if (i < 0 || i >= a0_history_count) return 0;
    const A0Record& r = a0_history[i];
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (w) *w = r.w;
    if (h) *h = r.h;
    if (first_word) *first_word = r.first[0];
    if (second_word) *second_word = r.first[1];
    if (words_seen) *words_seen = r.words_seen;
    return 1;
}

int gpu_get_a0_extra(int i, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1,
                     uint32_t stack[10]) {
    if (i < 0 || i >= a0_history_count) return 0;
    const A0Record& r = a0_history[i];
    if (func) *func = r.func;
    if (sp) *sp = r.sp;
    if (ra) *ra = r.ra;
    if (s1) *s1 = r.s1;
    if (stack) std::memcpy(stack, r.stack, sizeof r.stack);
    return 1;
}

int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame) {
    if (i < 0 || i >= a0_history_count) return 0;
    const A0Record& r = a0_history[i];
    if (s2) *s2 = r.s2;
    if (a0) *a0 = r.a0;
    if (a1) *a1 = r.a1;
    if (frame) *frame = r.frame;
    return 1;
}

int gpu_get_c0_history(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* func,
                       uint32_t* sp, uint32_t* s1, uint32_t* first_result,
                       uint32_t* second_result, uint32_t* reads_seen) {
    if (i < 0 || i >= c0_history_count_fwd) return 0;
    const C0Record& r = c0_history_fwd[i];
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (w) *w = r.w;
    if (h) *h = r.h;
    if (func) *func = r.func;
    if (sp) *sp = r.sp;
    if (s1) *s1 = r.s1;
    if (first_result) *first_result = r.first[0];
    if (second_result) *second_result = r.first[1];
    if (reads_seen) *reads_seen = r.reads_seen;
    return 1;
}

void gpu_arm_shaded_quad_capture(void) {
    sq_cap_armed = 1;
    sq_cap_count = 0;
}

// Disarms first, so the buffer keeps its contents until the next arming. The caller gets a pointer
// to the shared buffer, not a copy.
int gpu_get_shaded_quad_capture(const GpuShadedQuadRecord** out) {
    sq_cap_armed = 0;
    if (out) *out = sq_cap_buf;
    return sq_cap_count;
}

void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1_out, int* hres2_out) {
    if (x1) *x1 = (int)h_display_x1;
    if (x2) *x2 = (int)h_display_x2;
    if (y1) *y1 = (int)v_display_y1;
    if (y2) *y2 = (int)v_display_y2;
    if (hres1_out) *hres1_out = (int)hres1;
    if (hres2_out) *hres2_out = (int)hres2;
}

}  // extern "C"
