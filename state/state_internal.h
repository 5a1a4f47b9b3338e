// Shared by the files of the savestate subsystem only.
#pragma once

#include <cstddef>
#include <cstdint>

// A grow-only scratch buffer (never shrinks, freed at exit).
struct GrowBuffer {
    uint8_t* data = nullptr;
    size_t cap = 0;
    size_t used = 0;
    uint8_t* ensure(size_t n); // null when it cannot grow
};

// The 8 x 8 raster routines of the savestate menu and the rewind panel, on an ARGB image.
struct OsdImage {
    uint32_t* px;
    int w, h;
};
void osd_fill_rect(const OsdImage& im, int x, int y, int w, int h, uint32_t colour);
void osd_draw_text(const OsdImage& im, int x, int y, const char* text, uint32_t colour, int scale);
void osd_stroke_rect(const OsdImage& im, int x, int y, int w, int h, uint32_t colour);
// Controller glyph with its left edge at x on a text row whose top is y: 'o' ring, 'x' cross,
// 's' square, anything else the direction pad.
void osd_draw_psx_button(const OsdImage& im, int x, int y, char code);
// Nearest-neighbour copy of a 128 x 96 thumbnail into the box (alpha forced to 0xFF).
void osd_blit_thumb(const OsdImage& im, int x, int y, int w, int h, const uint32_t* thumb);

// One zlib stream for in[0..n) (n a multiple of 4 KiB) in which runs of zero pages cost almost
// nothing to write; 0 when the data have no long zero run or the stream does not fit *out_len
// (the caller then compresses as usual). On success *out_len is the stream's length.
int sparse_zlib_compress(uint8_t* out, size_t* out_len, const uint8_t* in, size_t n);

#include "core/psx_abi.h"
// Bytes the load keeps in its inflate buffers between loads.
size_t boot_state_inflate_bytes_held(void);
// Container loads whose staged resume pc must pass pc_ok (null: any) before anything is applied.
int boot_state_load_checked(const uint8_t* data, size_t len, uint32_t bios, uint32_t entry, CPUState* cpu,
                            int (*pc_ok)(uint32_t));
int boot_state_load_file_checked(const char* path, uint32_t bios, uint32_t entry, CPUState* cpu,
                                 int (*pc_ok)(uint32_t));
// The compressed image for a file, in a buffer this subsystem keeps and reuses (valid until the
// next call); null on failure.
const uint8_t* boot_state_encode_for_file(CPUState* cpu, uint32_t bios, uint32_t entry, size_t* out_len);
// A raw save into a buffer taken over from the caller (an evicted rewind snapshot; null: a new
// one). The buffer is the result's on success and freed on failure.
int boot_state_save_raw_reusing(CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t* reuse, size_t reuse_cap,
                                uint8_t** out_data, size_t* out_len);
