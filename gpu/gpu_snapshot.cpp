// GPU snapshot: the register and command state as one packed little-endian record. A restored
// record is outside input: it is refused whole unless every counter and position lies within
// the bounds the state machine itself can reach.
#include <cstdio>
#include <cstring>

#include "gpu/gpu_internal.h"
#include "gpu/renderer.h"
#include "gpu/widescreen.h"

namespace gpu_core {
namespace {

// One entry of the record table. The snapshot writer, the reader and the text dump all walk this
// table, so a state variable joins all three by being listed once.
struct Field {
    const char* name;
    void* ptr;
    // Width in bytes. The reader tells three cases apart: 64 for the command buffer, 4, and
    // anything else as 2, so a new scalar has to be two or four bytes wide.
    uint8_t size;
};

// The record layout, in order; gp0_cmd_buf is the one 64-byte field.
#define F(v) {#v, &v, (uint8_t)sizeof(v)}
// The order is the format: moving, adding or resizing an entry shifts the later offsets, and
// GPU_SNAPSHOT_BYTES has to stay the sum of the sizes. The dump leaves out the last three entries
// by position, so new ones that belong in it go before those.
const Field kFields[] = {
    F(texpage_x), F(texpage_y), F(semi_transparency), F(texpage_colors), F(dither_enabled),
    F(draw_to_display), F(texture_disable), F(texture_window_value), F(set_mask_bit),
    F(check_mask_bit), F(interlace_field), F(reverse_flag), F(draw_area_left), F(draw_area_top),
    F(draw_area_right), F(draw_area_bottom), F(draw_offset_x), F(draw_offset_y), F(hres1),
    F(hres2), F(vres), F(video_mode), F(display_depth), F(vertical_interlace),
    F(display_disabled), F(irq1_flag), F(dma_direction), F(lcf), F(display_area_x),
    F(display_area_y), F(h_display_x1), F(h_display_x2), F(v_display_y1), F(v_display_y2),
    F(gpuread_latch), F(gp0_state), F(gp0_cmd_buf), F(gp0_words_collected),
    F(gp0_words_needed), F(gp0_next_source_addr), F(gp0_cmd_source_addr), F(polyline_color),
    F(polyline_prev_x), F(polyline_prev_y), F(polyline_prev_c), F(polyline_semi_trans),
    F(polyline_has_prev), F(vram_write_x), F(vram_write_y), F(vram_write_w), F(vram_write_h),
    F(vram_write_col), F(vram_write_row), F(vram_write_remaining), F(vram_read_active),
    F(vram_read_x), F(vram_read_y), F(vram_read_w), F(vram_read_h), F(vram_read_col),
    F(vram_read_row), F(s_d24_upload_x1), F(s_d24_present_hold), F(s_d24_prev_disp_h),
};
#undef F
constexpr int kFieldCount = (int)(sizeof kFields / sizeof kFields[0]);

struct Cursor {
    uint8_t* pos;
    uint8_t* end;
    uint32_t count;
};

// Size query with a null position, otherwise writes each field until one does not fit.
void gpu_snap_emit(Cursor* c) {
    if (!c->pos) {
        c->count += GPU_SNAPSHOT_BYTES;
        return;
    }
    for (const Field& f : kFields) {
        if (!c->end || c->end - c->pos < f.size) return;
        if (f.size == sizeof gp0_cmd_buf) {
            for (int i = 0; i < 16; ++i) {
                const uint32_t v = gp0_cmd_buf[i];
                for (int b = 0; b < 4; ++b) c->pos[4 * i + b] = (uint8_t)(v >> (8 * b));
            }
        } else {
            uint32_t v = 0;
            std::memcpy(&v, f.ptr, f.size);  // host is little-endian like the record
            for (int b = 0; b < f.size; ++b) c->pos[b] = (uint8_t)(v >> (8 * b));
        }
        c->pos += f.size;
        c->count += f.size;
    }
}

uint32_t rd32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Decoded record, checked before anything is assigned.
struct Decoded {
    // Indexed like kFields and zero-extended from the record; the slot of gp0_cmd_buf stays zero
    // because its words go to cmd.
    uint32_t v[kFieldCount];
    uint32_t cmd[16];
};

// Finds a decoded value by the address of the live variable it belongs to. A variable without a
// table entry yields 0, which passes an upper limit unnoticed, so it needs its entry before a
// check on it means anything.
uint32_t field_value(const Decoded& d, const void* ptr) {
    for (int i = 0; i < kFieldCount; ++i)
        if (kFields[i].ptr == ptr) return d.v[i];
    return 0;
}

bool within_bounds(const Decoded& d) {
#define V(x) field_value(d, &(x))
    auto s = [](uint32_t v) { return (int32_t)v; };
    if (V(texpage_x) > 15 || V(texpage_y) > 1 || V(semi_transparency) > 3 ||
        V(texpage_colors) > 3)
        return false;
    const uint32_t flags[] = {V(dither_enabled), V(draw_to_display), V(texture_disable),
                              V(set_mask_bit), V(check_mask_bit), V(interlace_field),
                              V(reverse_flag), V(hres2), V(vres), V(video_mode),
                              V(display_depth), V(vertical_interlace), V(display_disabled),
                              V(irq1_flag), V(lcf), V(polyline_semi_trans), V(vram_read_active)};
    for (uint32_t f : flags)
        if (f > 1) return false;
    if (V(texture_window_value) > 0xFFFFF) return false;
    if (V(draw_area_left) > 1023 || V(draw_area_right) > 1023 || V(draw_area_top) > 1023 ||
        V(draw_area_bottom) > 1023)
        return false;
    // Offsets are signed: 0xFFFFFC00 reads as -1024 and passes, 0xFFFFFBFF as -1025 and is
    // refused.
    if (s(V(draw_offset_x)) < -1024 || s(V(draw_offset_x)) > 1023 ||
        s(V(draw_offset_y)) < -1024 || s(V(draw_offset_y)) > 1023)
        return false;
    if (V(hres1) > 3 || V(dma_direction) > 3 || V(display_area_x) > 1023 ||
        V(display_area_y) > 511 || V(h_display_x1) > 0xFFF || V(h_display_x2) > 0xFFF ||
        V(v_display_y1) > 0x3FF || V(v_display_y2) > 0x3FF)
        return false;
    const uint32_t state = V(gp0_state), col = V(gp0_words_collected), need = V(gp0_words_needed);
    if (state > GP0_POLYLINE_SHADED || col > 16 || need > 16) return false;
    // Collecting means at least one word is in and at least one is still due: with need at 4, col
    // may be 1, 2 or 3.
    if (state == GP0_COLLECT && !(col >= 1 && col < need)) return false;
    // A packet being collected, or a transfer under way, was started by the command in the
    // first buffer word: its opcode must be one that gets there with these counts (a polyline
    // or a one-word command never collects; the decoder would stop at it).
    const uint8_t opcode = (uint8_t)(d.cmd[0] >> 24);
    if (state == GP0_COLLECT && gp0_command_word_count(opcode) != (int)need) return false;
    if (state == GP0_CPU_TO_VRAM && (opcode < 0xA0 || opcode > 0xBF)) return false;
    if (state == GP0_POLYLINE && V(polyline_has_prev) > 2) return false;
    if (V(polyline_has_prev) > 3) return false;
    // The write rectangle counts only while a transfer is in progress; in other states its
    // leftover values are accepted as they are.
    if (state == GP0_CPU_TO_VRAM) {
        const uint32_t w = V(vram_write_w), h = V(vram_write_h);
        if (V(vram_write_x) > 1023 || V(vram_write_y) > 511 || w < 1 || w > 1024 || h < 1 ||
            h > 512 || V(vram_write_col) >= w || V(vram_write_row) >= h)
            return false;
        // Words still due, at two pixels per word, rounded up. For a 3 by 3 rectangle at row 1,
        // column 1, 4 pixels are done and 5 remain, so left is (9 - 4 + 1) / 2 = 3 and a remaining
        // count of 1 to 4 passes. The col and row checks above keep the subtraction from going
        // below zero.
        const uint32_t left = (w * h - (V(vram_write_row) * w + V(vram_write_col)) + 1) / 2;
        if (V(vram_write_remaining) < 1 || V(vram_write_remaining) > left + 1) return false;
    }
    if (V(vram_read_active)) {
        const uint32_t w = V(vram_read_w), h = V(vram_read_h);
        if (V(vram_read_x) > 1023 || V(vram_read_y) > 511 || w < 1 || w > 1024 || h < 1 ||
            h > 512 || V(vram_read_col) >= w || V(vram_read_row) >= h)
            return false;
    }
    // The hold count is compared as signed, so negative values pass and only those above 3 are
    // refused.
    if (V(s_d24_upload_x1) > 1024 || V(s_d24_prev_disp_h) > 0x3FF || s(V(s_d24_present_hold)) > 3)
        return false;
#undef V
    return true;
}

}  // namespace
}  // namespace gpu_core

using namespace gpu_core;

extern "C" {

uint32_t gpu_snapshot_bytes(void) {
    Cursor c{nullptr, nullptr, 0};
    gpu_snap_emit(&c);
    return c.count;
}

void gpu_snapshot_write(uint8_t* dst) {
    if (!dst) return;
    Cursor c{dst, dst + GPU_SNAPSHOT_BYTES, 0};
    gpu_snap_emit(&c);
}

// Works in two passes so that a refused record changes nothing: decode into a local copy, check
// it, and only then assign. Returns 1 when the state was replaced and 0 when it was left as it
// was.
int gpu_snapshot_read(const uint8_t* src, uint32_t len) {
    // The exact length is required because the decode loop advances by field sizes with no bounds
    // check of its own.
    if (!src || len != gpu_snapshot_bytes()) return 0;
    Decoded d{};
    const uint8_t* p = src;
    for (int i = 0; i < kFieldCount; ++i) {
        const Field& f = kFields[i];
        if (f.size == sizeof gp0_cmd_buf) {
            for (int k = 0; k < 16; ++k) d.cmd[k] = rd32(p + 4 * k);
        } else if (f.size == 4) {
            d.v[i] = rd32(p);
        } else {
            d.v[i] = rd16(p);
        }
        p += f.size;
    }
    if (!within_bounds(d)) return 0;
    for (int i = 0; i < kFieldCount; ++i) {
        const Field& f = kFields[i];
        if (f.size == sizeof gp0_cmd_buf) {
            std::memcpy(gp0_cmd_buf, d.cmd, sizeof gp0_cmd_buf);
        } else if (f.size == 4) {
            std::memcpy(f.ptr, &d.v[i], 4);
        } else {
            const uint16_t v = (uint16_t)d.v[i];
            std::memcpy(f.ptr, &v, 2);
        }
    }
    // What depends on the state but is not in the record is refreshed last. The draw area is
    // passed from the globals, so these calls have to follow the assignment loop.
    ws_clear_tag_tables();
    gr_set_draw_area((int)draw_area_left, (int)draw_area_top, (int)draw_area_right,
                     (int)draw_area_bottom);
    ws_nw_sync_target();
    return 1;
}

uint32_t gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }
void gpu_cosim_snapshot_write(uint8_t* dst) { gpu_snapshot_write(dst); }

void gpu_cosim_dump(char* buf, uint32_t size) {
    if (!buf || size < 2) return;
    size_t used = 0;
    buf[0] = 0;
    // snprintf returns the length it wanted, not what fit, so used is clamped. With size 10 and a
    // 14-character item, used becomes 9 and the one byte left holds just the terminator, so the
    // result is false and the dump stops. A negative return empties the whole buffer.
    auto append = [&](int n) {
        if (n < 0) {
            buf[0] = 0;
            return false;
        }
        used += (size_t)n;
        if (used >= size) used = size - 1;
        return size - used >= 2;
    };
    for (int i = 0; i < kFieldCount - 3; ++i) {
        const Field& f = kFields[i];
        if (f.size == sizeof gp0_cmd_buf) {
            for (int k = 0; k < 16; ++k)
                if (!append(std::snprintf(buf + used, size - used, " gp0_cmd_buf%d %08x", k,
                                          gp0_cmd_buf[k])))
                    return;
            continue;
        }
        uint32_t v = 0;
        std::memcpy(&v, f.ptr, f.size);
        if (!append(std::snprintf(buf + used, size - used, " %s %llx", f.name,
                                  (unsigned long long)v)))
            return;
    }
    // Reached only with two or more bytes left, so the newline fits; a text without it is a dump
    // that ended early.
    append(std::snprintf(buf + used, size - used, "\n"));
}

}  // extern "C"
