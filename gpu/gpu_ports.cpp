// GPU ports: GPUSTAT, GPUREAD, the GP0 word state machine with polylines and CPU-to-VRAM
// data, the GP1 control commands, reset and the CPU copy of VRAM.
#include <cstdio>
#include <cstring>

#include "core/exec/dirty_dispatch.h"
#include "core/sched/interrupts.h"
#include "diagnostics/fatal.h"
#include "diagnostics/rings.h"
#include "gpu/gpu_internal.h"
#include "gpu/renderer.h"
#include "gpu/vram_dirty.h"
#include "gpu/widescreen.h"
#include "mods/mod_runtime.h"
#include "platform/env.h"

namespace gpu_core {

// Accepts words written to the GPU ports, keeps the register state they set and answers status and
// pixel reads. GP0 words pass through a state machine in gp0_state: an idle word opens a packet, a
// polyline or a transfer, and later words go where that state sends them until it is idle again.
// Uploaded pixels are stored in vram one by one and handed to the renderer when the rectangle is
// complete. GP1 writes take effect at once and can drop a half-collected packet. The state is
// global to gpu_core, so the order of writes decides the result.
alignas(64) uint16_t vram[512 * 1024];

uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
uint32_t dither_enabled, draw_to_display, texture_disable;
uint32_t set_mask_bit, check_mask_bit;
uint32_t texture_window_value;
uint32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
int32_t draw_offset_x, draw_offset_y;
uint32_t display_area_x, display_area_y;
uint32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace;
uint32_t reverse_flag, display_disabled, dma_direction;
// lcf flips at each VBLANK and is GPUSTAT bit 31; gpuread_latch is what GPUREAD returns when no
// transfer runs.
uint32_t interlace_field, lcf, irq1_flag, gpuread_latch, gpustat_poll_count;

uint32_t gp0_state;
uint32_t gp0_cmd_buf[16];
uint32_t gp0_words_collected, gp0_words_needed;
uint32_t gp0_next_source_addr = 0xFFFFFFFFu, gp0_cmd_source_addr = 0xFFFFFFFFu;

uint16_t polyline_color, polyline_prev_c;
int32_t polyline_prev_x, polyline_prev_y;
// polyline_has_prev is the step within the polyline: for plain lines the vertices seen, up to 2,
// and for shaded ones what is due next, 0 first vertex, 1 colour, 2 vertex, 3 colour or
// terminator.
uint32_t polyline_semi_trans, polyline_has_prev;

uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
uint32_t vram_write_remaining;
uint32_t vram_read_active;
uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;

uint32_t s_d24_upload_x1;
int32_t s_d24_present_hold;
uint32_t s_d24_prev_disp_h;

int32_t ws_fb_n;
// Up to four distinct positions in order of first appearance; a fifth pushes out the oldest.
int32_t ws_fb_base[4];

namespace {

// Carries a finished CPU-to-VRAM rectangle to the renderer.
uint16_t vram_write_pixels[1024 * 512];
uint64_t s_forced_vblanks = 0;
int s_pollhack_env = -1;

// Copies the finished rectangle into a tightly packed buffer, because it may wrap around the edges
// of VRAM. At x 1000 with width 40, columns 24 to 39 come from x 0 to 15.
void commit_cpu_to_vram() {
    const uint32_t x = vram_write_x, y = vram_write_y, w = vram_write_w, h = vram_write_h;
    if (w && h) {
        for (uint32_t r = 0; r < h; ++r) {
            const uint16_t* src = vram + (size_t)((y + r) & 511) * 1024;
            uint16_t* dst = vram_write_pixels + (size_t)r * w;
            for (uint32_t c = 0; c < w; ++c) dst[c] = src[(x + c) & 1023];
        }
        gr_vram_transfer_in((int)x, (int)y, (int)w, (int)h, vram_write_pixels);
        d24_note_upload(x, w);
    }
    gp0_state = GP0_IDLE;
    vram_write_remaining = 0;
    text_xlate_vram_upload((int)x, (int)y, (int)w, (int)h);
}

// Stores one pixel of the running CPU-to-VRAM transfer; true when the rectangle is complete.
bool transfer_pixel(uint16_t value) {
    const uint32_t x = (vram_write_col + vram_write_x) & 0x3FF;
    const uint32_t y = (vram_write_row + vram_write_y) & 0x1FF;
    // With mask checking on, a pixel whose bit 15 is already set is kept, but the position still
    // advances so the following data stays aligned.
    if (!(check_mask_bit && (gr_vram_read((int)x, (int)y) & 0x8000))) {
        vram[y * 1024 + x] = set_mask_bit ? (uint16_t)(value | 0x8000) : value;
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
    }
    if (++vram_write_col >= vram_write_w) {
        vram_write_col = 0;
        if (++vram_write_row >= vram_write_h) return true;
    }
    return false;
}

void transfer_word(uint32_t word) {
    diag_a0_word(word);
    // The low half is the first pixel. With an odd pixel count the first call already reports the
    // end, so the upper half of the last word is not stored: 3 by 1 uses two words and drops the
    // fourth pixel.
    if (transfer_pixel((uint16_t)word) || transfer_pixel((uint16_t)(word >> 16))) {
        commit_cpu_to_vram();
        return;
    }
    if (--vram_write_remaining == 0) commit_cpu_to_vram();
}

// Compares only the top four bits of each half, so 0x55555555 and 0x50005000 both match.
bool is_terminator(uint32_t word) { return (word & 0xF000F000u) == 0x50005000u; }

void vertex_of(uint32_t word, int32_t* x, int32_t* y) {
    *x = sext11(word) + draw_offset_x;
    *y = sext11(word >> 16) + draw_offset_y;
}

// A segment more than 1023 wide or 511 high is not drawn, yet its end still becomes the start of
// the next one.
bool segment_fits(int32_t x, int32_t y) {
    const int32_t dx = x - polyline_prev_x, dy = y - polyline_prev_y;
    return (dx < 0 ? -dx : dx) <= 1023 && (dy < 0 ? -dy : dy) <= 511;
}

void polyline_mono(uint32_t word) {
    // The pattern is a valid vertex too, so it can end the line only after two vertices.
    if (polyline_has_prev >= 2 && is_terminator(word)) {
        gp0_state = GP0_IDLE;
        return;
    }
    int32_t x, y;
    vertex_of(word, &x, &y);
    if (polyline_has_prev != 0 && segment_fits(x, y))
        gr_draw_line(polyline_prev_x, polyline_prev_y, x, y, polyline_color);
    polyline_prev_x = x;
    polyline_prev_y = y;
    if (polyline_has_prev < 2) polyline_has_prev++;
}

// Colours and vertices alternate, beginning with the vertex, as the first colour came in the
// command word. The terminator is looked for only where a colour is due, so a vertex with that
// pattern is still taken as a vertex.
void polyline_shaded(uint32_t word) {
    switch (polyline_has_prev) {
    case 0:
        vertex_of(word, &polyline_prev_x, &polyline_prev_y);
        polyline_prev_c = polyline_color;
        polyline_has_prev = 1;
        break;
    case 1:
        polyline_color = colour15(word);
        polyline_has_prev = 2;
        break;
    case 2: {
        int32_t x, y;
        vertex_of(word, &x, &y);
        if (segment_fits(x, y))
            gr_draw_shaded_line(polyline_prev_x, polyline_prev_y, polyline_prev_c, x, y,
                                polyline_color);
        polyline_prev_x = x;
        polyline_prev_y = y;
        polyline_prev_c = polyline_color;
        polyline_has_prev = 3;
        break;
    }
    default:
        if (is_terminator(word)) {
            gp0_state = GP0_IDLE;
        } else {
            polyline_color = colour15(word);
            polyline_has_prev = 2;
        }
        break;
    }
}

void start_polyline(uint32_t word) {
    const uint8_t cmd = (uint8_t)(word >> 24);
    polyline_semi_trans = (word >> 25) & 1;
    polyline_color = polyline_prev_c = colour15(word);
    polyline_has_prev = 0;
    // Polylines bypass gp0_execute_command, so blending, counters and the ring record are handled
    // here. The ring gets the command word only, not the vertices.
    gr_set_semi_transparency((int)polyline_semi_trans, (int)semi_transparency);
    gp0_state = (word & (1u << 28)) ? GP0_POLYLINE_SHADED : GP0_POLYLINE;
    gp0_draw_count++;
    gp0_opcode_count[cmd]++;
    gp0_ring_record(&word, 1);
}

void gp0_idle(uint32_t word) {
    const uint8_t cmd = (uint8_t)(word >> 24);
    const int count = gp0_command_word_count(cmd);
    // gp0_command_word_count gives 0 for an unknown command, which stops the program, and a
    // negative value for a polyline of open length.
    if (count == 0) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "GPU GP0 unknown command 0x%02X (word 0x%08X)", cmd, word);
        gpu_fatal(msg);
    }
    if (count < 0) {
        start_polyline(word);
        return;
    }
    gp0_cmd_buf[0] = word;
    // Latched with the first word, so a source set for later words does not change where the
    // packet is said to come from.
    gp0_cmd_source_addr = gp0_next_source_addr;
    gp0_words_collected = 1;
    gp0_words_needed = (uint32_t)count;
    if (count == 1) {
        gp0_execute_command();
    } else {
        gp0_state = GP0_COLLECT;
    }
}

void advance_read() {
    if (++vram_read_col >= vram_read_w) {
        vram_read_col = 0;
        vram_read_row++;
    }
}

}  // namespace

[[noreturn]] void gpu_fatal(const char* text) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "%s\nguest pc 0x%08X", text, g_debug_last_store_pc);
    psx_fatal_halt(msg);
}

void gp0_begin_cpu_to_vram(uint32_t w1, uint32_t w2) {
    vram_write_x = (uint16_t)(w1 & 0x3FF);
    vram_write_y = (uint16_t)((w1 >> 16) & 0x1FF);
    // A size field of 0 means the maximum, 1024 wide or 512 high.
    vram_write_w = (uint16_t)((w2 & 0x3FF) ? (w2 & 0x3FF) : 1024);
    vram_write_h = (uint16_t)(((w2 >> 16) & 0x1FF) ? ((w2 >> 16) & 0x1FF) : 512);
    vram_write_col = vram_write_row = 0;
    // Two pixels go in a word and an odd one rounds up: 3 by 1 gives (3 + 1) / 2 = 2 words.
    vram_write_remaining = ((uint32_t)vram_write_w * vram_write_h + 1) / 2;
    gp0_state = GP0_CPU_TO_VRAM;
}

void gp0_begin_vram_to_cpu(uint32_t w1, uint32_t w2) {
    vram_read_x = (uint16_t)(w1 & 0x3FF);
    vram_read_y = (uint16_t)((w1 >> 16) & 0x1FF);
    vram_read_w = (uint16_t)((w2 & 0x3FF) ? (w2 & 0x3FF) : 1024);
    vram_read_h = (uint16_t)(((w2 >> 16) & 0x1FF) ? ((w2 >> 16) & 0x1FF) : 512);
    vram_read_col = vram_read_row = 0;
    vram_read_active = 1;
}

}  // namespace gpu_core

using namespace gpu_core;

extern "C" {

// Returns the packet length including the command word, -1 for polylines, whose end is marked by a
// terminator, and 0 for unknown commands.
int gp0_command_word_count(uint8_t c) {
    if (c <= 0x01) return 1;
    if (c == 0x02) return 3;
    if (c <= 0x1F) return 1;
    if (c < 0x40) {
        static const int8_t poly[8] = {4, 7, 5, 9, 6, 9, 8, 12};
        // The steps are four opcodes wide: 0x2C gives index 3 and 9 words, a textured quad with
        // its command word, four vertices and four texture coordinates.
        return poly[(c - 0x20) >> 2];
    }
    if (c < 0x48) return 3;
    if (c < 0x50) return -1;
    if (c < 0x58) return 4;
    if (c < 0x60) return -1;
    if (c < 0x80) {
        static const int8_t rect[8] = {3, 4, 2, 3, 2, 3, 2, 3};
        return rect[(c - 0x60) >> 2];
    }
    if (c < 0xA0) return 4;
    // For an upload, 0xA0 to 0xBF, this is the header only; the pixel words follow in state
    // GP0_CPU_TO_VRAM.
    if (c < 0xE0) return 3;
    if (c < 0xF0) return 1;
    if (c == 0xFF) return 1;
    return 0;
}

void gpu_init(void) { gpu_reset_state(1); }

// Puts the registers at their start values. clear_vram is 0 for the GP1 reset, which keeps the
// picture memory.
void gpu_reset_state(int clear_vram) {
    if (clear_vram) {
        std::memset(vram, 0, sizeof vram);
        gpu_vram_dirty_mark_all();
    }
    gr_init(vram);
    gp0_state = GP0_IDLE;
    gp0_words_collected = gp0_words_needed = 0;
    std::memset(gp0_cmd_buf, 0, sizeof gp0_cmd_buf);
    gp0_next_source_addr = gp0_cmd_source_addr = 0xFFFFFFFFu;
    ws_clear_tag_tables();
    polyline_color = polyline_prev_c = 0;
    polyline_prev_x = polyline_prev_y = 0;
    polyline_semi_trans = polyline_has_prev = 0;
    vram_write_x = vram_write_y = vram_write_w = vram_write_h = 0;
    vram_write_col = vram_write_row = 0;
    vram_write_remaining = 0;
    vram_read_active = 0;
    vram_read_x = vram_read_y = vram_read_w = vram_read_h = vram_read_col = vram_read_row = 0;
    texpage_x = texpage_y = semi_transparency = texpage_colors = 0;
    dither_enabled = draw_to_display = texture_disable = 0;
    set_mask_bit = check_mask_bit = 0;
    interlace_field = reverse_flag = 0;
    draw_area_left = draw_area_top = draw_area_right = draw_area_bottom = 0;
    display_reset();
    draw_offset_x = draw_offset_y = 0;
    texture_window_value = 0;
    hres2 = hres1 = vres = video_mode = display_depth = vertical_interlace = 0;
    display_disabled = 1;
    irq1_flag = 0;
    dma_direction = 0;
    lcf = 0;
    display_area_x = display_area_y = 0;
    // 2560 cycles and 240 lines, which gpu_get_display_info reads as 256 by 240 in the mode set
    // above.
    h_display_x1 = 0x200;
    h_display_x2 = 0xC00;
    v_display_y1 = 0x10;
    v_display_y2 = 0x100;
    gpuread_latch = 0;
    gpustat_poll_count = 0;
    ws_reset_fmv_cache();
    s_d24_upload_x1 = 0;
    s_d24_present_hold = 0;
    s_d24_prev_disp_h = 0;
}

uint64_t gpu_pollhack_vblank_count(void) { return s_forced_vblanks; }

uint32_t gpu_read_gpustat(void) {
    // gpu_vblank_tick zeroes this counter, so 1000 means a guest polling that long without a
    // VBLANK. With the switch on, one is then imitated by flipping lcf and raising the interrupt.
    if (++gpustat_poll_count >= 1000) {
        gpustat_poll_count = 0;
        if (psx_env_switch_one("PSX_POLLHACK_VBLANK", &s_pollhack_env)) {
            s_forced_vblanks++;
            lcf ^= 1;
            psx_irq_raise(0, 0);
            event_ring_record_aux(10, 16, 0xFFFFFFFFu);
        }
    }
    uint32_t s = 0;
    s |= (texpage_x & 15);
    s |= (texpage_y & 1) << 4;
    s |= (semi_transparency & 3) << 5;
    s |= (texpage_colors & 3) << 7;
    s |= (dither_enabled & 1) << 9;
    s |= (draw_to_display & 1) << 10;
    s |= (set_mask_bit & 1) << 11;
    s |= (check_mask_bit & 1) << 12;
    s |= (interlace_field & 1) << 13;
    s |= (reverse_flag & 1) << 14;
    s |= (texture_disable & 1) << 15;
    s |= (hres2 & 1) << 16;
    s |= (hres1 & 3) << 17;
    s |= (vres & 1) << 19;
    s |= (video_mode & 1) << 20;
    s |= (display_depth & 1) << 21;
    s |= (vertical_interlace & 1) << 22;
    s |= (display_disabled & 1) << 23;
    s |= (irq1_flag & 1) << 24;
    s |= (uint32_t)((dma_direction & 3) != 0) << 25;
    // Bits 26 and 28 are constant, so the guest sees the GPU as ready for a command and for DMA
    // data.
    s |= 1u << 26;
    s |= (vram_read_active & 1) << 27;
    s |= 1u << 28;
    s |= (dma_direction & 3) << 29;
    s |= (lcf & 1) << 31;
    return s;
}

uint32_t gpu_read_gpuread(void) {
    if (!vram_read_active) return gpuread_latch;
    uint32_t v = gr_vram_read((vram_read_col + vram_read_x) & 0x3FF,
                              (vram_read_row + vram_read_y) & 0x1FF);
    advance_read();
    // With an odd pixel count the last word carries one pixel, and its upper half stays 0.
    if (vram_read_row >= vram_read_h) {
        vram_read_active = 0;
    } else {
        v |= (uint32_t)gr_vram_read((vram_read_col + vram_read_x) & 0x3FF,
                                    (vram_read_row + vram_read_y) & 0x1FF)
             << 16;
        advance_read();
        if (vram_read_row >= vram_read_h) vram_read_active = 0;
    }
    // The latch keeps the last word, so reads after the end return it again until a GP1 query
    // replaces it.
    gpuread_latch = v;
    diag_c0_read(v);
    // Closing the record before diag_c0_read would lose the last word.
    if (!vram_read_active) diag_c0_end();
    return v;
}

void gpu_write_gp0(uint32_t word) {
    gp0_write_count++;
    const int32_t saved_phase = g_exec_phase;
    g_exec_phase = 4;
    switch (gp0_state) {
    case GP0_IDLE:
        gp0_idle(word);
        break;
    case GP0_COLLECT:
        gp0_cmd_buf[gp0_words_collected++ & 15] = word;
        if (gp0_words_collected >= gp0_words_needed) {
            // Must come before the call: an upload command sets gp0_state to GP0_CPU_TO_VRAM, and
            // going idle afterwards would make its pixel data be read as commands.
            gp0_state = GP0_IDLE;
            gp0_execute_command();
        }
        break;
    case GP0_CPU_TO_VRAM:
        transfer_word(word);
        break;
    case GP0_POLYLINE:
        polyline_mono(word);
        break;
    default:
        polyline_shaded(word);
        break;
    }
    g_exec_phase = saved_phase;
}

void gpu_write_gp1(uint32_t word) {
    // Bits 30 and 31 are ignored, so 0x45 acts as 0x05.
    const uint32_t cmd = (word >> 24) & 0x3F;
    switch (cmd) {
    case 0x00:
        gpu_reset_state(0);
        break;
    case 0x01:
        gp0_state = GP0_IDLE;
        gp0_words_collected = gp0_words_needed = 0;
        vram_write_remaining = 0;
        break;
    case 0x02:
        irq1_flag = 0;
        break;
    case 0x03: {
        const uint32_t off = word & 1;
        // Clearing the wide margins of the known framebuffers needs native-wide mode.
        if (off && ws_clear_reveal && !display_disabled && ws_mode == 2 && ws_fb_n > 0)
            for (int i = 0; i < ws_fb_n; ++i) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
        display_disabled = off;
        break;
    }
    case 0x04:
        dma_direction = word & 3;
        break;
    case 0x05: {
        display_area_x = word & 0x3FF;
        display_area_y = (word >> 10) & 0x1FF;
        const int32_t x = (int32_t)display_area_x;
        bool known = false;
        for (int i = 0; i < ws_fb_n; ++i) known |= ws_fb_base[i] == x;
        if (!known) {
            if (ws_fb_n < 4) {
                ws_fb_base[ws_fb_n++] = x;
            } else {
                for (int i = 0; i < 3; ++i) ws_fb_base[i] = ws_fb_base[i + 1];
                ws_fb_base[3] = x;
            }
        }
        break;
    }
    case 0x06:
        h_display_x1 = word & 0xFFF;
        h_display_x2 = (word >> 12) & 0xFFF;
        break;
    case 0x07:
        v_display_y1 = word & 0x3FF;
        v_display_y2 = (word >> 10) & 0x3FF;
        d24_on_vertical_range(v_display_y1, v_display_y2);
        break;
    case 0x08: {
        hres1 = word & 3;
        vres = (word >> 2) & 1;
        video_mode = (word >> 3) & 1;
        const uint32_t depth = (word >> 4) & 1;
        // A repeated mode write with the same depth keeps the upload edge.
        if (depth != display_depth) {
            display_depth = depth;
            d24_on_depth_change();
        }
        vertical_interlace = (word >> 5) & 1;
        if (!vertical_interlace) interlace_field = 0;
        hres2 = (word >> 6) & 1;
        reverse_flag = (word >> 7) & 1;
        break;
    }
    default:
        if (cmd >= 0x10 && cmd <= 0x1F) {
            switch (word & 15) {
            case 2:
                gpuread_latch = texture_window_value;
                break;
            case 3:
                gpuread_latch = (draw_area_top << 10) | draw_area_left;
                break;
            case 4:
                gpuread_latch = (draw_area_bottom << 10) | draw_area_right;
                break;
            case 5:
                // Packs both offsets as 11-bit two's complement: x -1 and y 2 give 0x7FF | 0x1000
                // = 0x17FF.
                gpuread_latch = ((uint32_t)draw_offset_x & 0x7FF) |
                                (((uint32_t)draw_offset_y << 11) & 0x3FF800);
                break;
            case 7:
                gpuread_latch = 2;
                break;
            case 8:
                gpuread_latch = 0;
                break;
            default:
                break;
            }
        } else {
            char msg[96];
            std::snprintf(msg, sizeof msg, "GPU GP1 unknown command 0x%02X (word 0x%08X)", cmd,
                          word);
            gpu_fatal(msg);
        }
        break;
    }
}

// Has to be set before the first word of a packet, since gp0_idle takes it then.
void gpu_set_gp0_source(uint32_t address) { gp0_next_source_addr = address; }
uint16_t* gpu_get_vram(void) { return vram; }
uint16_t* gpu_get_vram_ptr(void) { return vram; }
uint32_t gpu_get_vram_bytes(void) { return GPU_VRAM_BYTES; }

uint16_t gpu_vram_peek(int x, int y) {
    // The unsigned casts also turn away negative coordinates.
    if ((unsigned)x >= 1024u || (unsigned)y >= 512u) return 0;
    return gr_vram_read(x, y);
}

void gpu_get_draw_area(int out[6]) {
    if (!out) return;
    out[0] = (int)draw_area_left;
    out[1] = (int)draw_area_top;
    out[2] = (int)draw_area_right;
    out[3] = (int)draw_area_bottom;
    out[4] = draw_offset_x;
    out[5] = draw_offset_y;
}

}  // extern "C"
