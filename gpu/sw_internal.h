// Software renderer state shared by its source files, and the per-pixel rules (pixel write,
// blending, texel fetch) inlined into every rasterizer.
#ifndef PSX_GPU_SW_INTERNAL_H
#define PSX_GPU_SW_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/vram_dirty.h"

struct RasterTarget {
    uint16_t* pixels;
    int width;
    int height;
    int scale;
    int clip_x1, clip_y1, clip_x2, clip_y2;  // inclusive
};

// Drawing state.
extern uint16_t* g_vram;
extern int g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;
extern int g_semi_trans_enabled, g_semi_trans_mode;
extern int g_mask_set_bit, g_mask_check_bit;
extern uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;
extern uint8_t g_mod_r, g_mod_g, g_mod_b;
extern int g_raw_texture;
extern int g_texture_filter;
extern int g_scale;
extern uint16_t* g_hr;
extern int g_hr_w, g_hr_h;
extern int g_precise_valid;
extern int g_precise_x16[3], g_precise_y16[3];
extern int g_perspective_valid;
extern float g_perspective_q[3];
extern int g_perspective_triangles;
extern int g_uv_lim[4];

// Wide surfaces.
extern int g_wide_w, g_wide_off;
extern uint16_t* g_wide_surf[4];
extern int g_wide_base[4];
extern uint16_t* g_wide_cur;
extern int g_wide_cur_base;

// Frees every wide surface and drops the current target; width and offset stay.
void sw_wide_reset_cache(void);

namespace sw {

inline RasterTarget native_target() {
    return RasterTarget{g_vram, 1024, 512, 1, g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2};
}
inline RasterTarget scaled_target() {
    const int s = g_scale;
    return RasterTarget{g_hr, g_hr_w, g_hr_h, s, s * g_clip_x1, s * g_clip_y1,
                        s * g_clip_x2 + s - 1, s * g_clip_y2 + s - 1};
}
inline RasterTarget wide_target() {
    const int s = g_scale;
    return RasterTarget{g_wide_cur, s * g_wide_w, 512 * s, s, 0, s * g_clip_y1,
                        s * g_wide_w - 1, s * g_clip_y2 + s - 1};
}

// Round a 16.16 position times s to an integer, half away from zero.
inline int round_scaled_16(int scale, int p) {
    const int64_t v = (int64_t)scale * p;
    return v >= 0 ? (int)((v + 0x8000) >> 16) : (int)(-((0x8000 - v) >> 16));
}

// Round half away from zero, truncating toward zero.
inline int round_half_away(float v) { return (int)(v < 0.0f ? v - 0.5f : v + 0.5f); }

inline uint16_t blend(uint16_t d, uint16_t s, int mode) {
    int dr = d & 31, dg = (d >> 5) & 31, db = (d >> 10) & 31;
    int sr = s & 31, sg = (s >> 5) & 31, sb = (s >> 10) & 31;
    int r, g, b;
    switch (mode & 3) {
    case 0:
        r = (dr + sr) >> 1;
        g = (dg + sg) >> 1;
        b = (db + sb) >> 1;
        break;
    case 1:
        r = dr + sr;
        g = dg + sg;
        b = db + sb;
        r = r > 31 ? 31 : r;
        g = g > 31 ? 31 : g;
        b = b > 31 ? 31 : b;
        break;
    case 2:
        r = dr - sr;
        g = dg - sg;
        b = db - sb;
        r = r < 0 ? 0 : r;
        g = g < 0 ? 0 : g;
        b = b < 0 ? 0 : b;
        break;
    default:
        r = dr + (sr >> 2);
        g = dg + (sg >> 2);
        b = db + (sb >> 2);
        r = r > 31 ? 31 : r;
        g = g > 31 ? 31 : g;
        b = b > 31 ? 31 : b;
        break;
    }
    return (uint16_t)(r | (g << 5) | (b << 10));
}

inline uint16_t modulate(uint16_t texel, int mr, int mg, int mb) {
    int r = ((texel & 31) * mr) >> 4;
    int g = (((texel >> 5) & 31) * mg) >> 4;
    int b = (((texel >> 10) & 31) * mb) >> 4;
    r = r > 31 ? 31 : r;
    g = g > 31 ? 31 : g;
    b = b > 31 ? 31 : b;
    return (uint16_t)(r | (g << 5) | (b << 10));
}

inline bool in_target(const RasterTarget& t, int x, int y) {
    return x >= 0 && y >= 0 && x < t.width && y < t.height && x >= t.clip_x1 && x <= t.clip_x2 &&
           y >= t.clip_y1 && y <= t.clip_y2;
}

inline void mark_row_if_native(const RasterTarget& t, int y) {
    if (t.pixels == g_vram && g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((unsigned)y);
}

// Untextured pixel at a position already known to be inside the target; true when written.
inline bool write_flat(uint16_t* p, uint16_t c) {
    const uint16_t d = *p;
    if (g_mask_check_bit && (d & 0x8000)) return false;
    if (g_semi_trans_enabled) c = blend(d, c, g_semi_trans_mode);
    if (g_mask_set_bit) c |= 0x8000;
    *p = c;
    return true;
}

// Textured pixel (texel already fetched, non-zero) at a position inside the target.
inline bool write_textured(uint16_t* p, uint16_t texel, int mr, int mg, int mb, int raw) {
    const uint16_t d = *p;
    if (g_mask_check_bit && (d & 0x8000)) return false;
    uint16_t c = raw ? (uint16_t)(texel & 0x7FFF) : modulate(texel, mr, mg, mb);
    if (g_semi_trans_enabled && (texel & 0x8000)) c = blend(d, c, g_semi_trans_mode);
    if (g_mask_set_bit) c |= 0x8000;
    *p = c;
    return true;
}

// Pixel-write rule for an untextured pixel anywhere.
inline void put_flat(const RasterTarget& t, int x, int y, uint16_t c) {
    if (!in_target(t, x, y)) return;
    if (write_flat(&t.pixels[(size_t)y * t.width + x], c)) mark_row_if_native(t, y);
}

// Texture page decoded once per primitive.
struct TexPage {
    int base_x;
    int base_row;  // 0 or 256
    int depth;     // 0 4-bit, 1 8-bit, 2/3 direct
    int clut_x, clut_y;
};

inline TexPage tex_page(uint16_t tpage, uint16_t clut_x, uint16_t clut_y) {
    return TexPage{(tpage & 15) * 64, (tpage & 0x10) * 16, (tpage >> 7) & 3, clut_x & 0x3FF,
                   clut_y & 0x1FF};
}

inline uint16_t fetch(const TexPage& tp, int u, int v) {
    if (g_tw_mask_x | g_tw_mask_y) {
        u = (u & ~(g_tw_mask_x * 8)) | ((g_tw_off_x & g_tw_mask_x) * 8);
        v = (v & ~(g_tw_mask_y * 8)) | ((g_tw_off_y & g_tw_mask_y) * 8);
    }
    const uint16_t* row = g_vram + (size_t)((tp.base_row + v) & 511) * 1024;
    switch (tp.depth) {
    case 0: {
        const uint16_t w = row[(tp.base_x + (u >> 2)) & 1023];
        const int index = (w >> ((u & 3) * 4)) & 0xF;
        return g_vram[(size_t)tp.clut_y * 1024 + ((tp.clut_x + index) & 1023)];
    }
    case 1: {
        const uint16_t w = row[(tp.base_x + (u >> 1)) & 1023];
        const int index = (w >> ((u & 1) * 8)) & 0xFF;
        return g_vram[(size_t)tp.clut_y * 1024 + ((tp.clut_x + index) & 1023)];
    }
    default:
        return row[(tp.base_x + u) & 1023];
    }
}

uint16_t fetch_bilinear(const TexPage& tp, float u, float v);

// ---- nearest-texel fast path: the same rules with the per-primitive decisions hoisted ----

// min((t * m) >> 4, 31) for 5-bit t and m.
extern const uint8_t g_mod_table[32][32];

struct FastTex {
    const uint16_t* vram;
    int base_x, base_row;
    int and_u, or_u, and_v, or_v;  // texture window as masks (identity without a window)
    uint16_t clut[256];            // the colour table, read once per primitive
};

inline bool spans_overlap(int a0, int a1, int b0, int b1) { return a0 <= b1 && b0 <= a1; }

// False when the primitive could overwrite its own texels or colour table (its target
// rectangle [x0, x1] x [y0, y1] of the CPU VRAM meets them): the per-pixel path then reads
// VRAM as it goes, which is what the fast path's batched reads could not reproduce.
inline bool fast_tex(const TexPage& tp, const RasterTarget& t, int x0, int x1, int y0, int y1,
                     FastTex* f) {
    if (t.pixels == g_vram) {
        if (tp.depth < 2 && spans_overlap(tp.clut_y, tp.clut_y, y0, y1) &&
            (spans_overlap(tp.clut_x, tp.clut_x + 255, x0, x1) ||
             spans_overlap(tp.clut_x - 1024, tp.clut_x + 255 - 1024, x0, x1)))
            return false;
        const int pw = tp.depth == 0 ? 64 : (tp.depth == 1 ? 128 : 256);
        if (spans_overlap(tp.base_row, tp.base_row + 255, y0, y1) &&
            (spans_overlap(tp.base_x, tp.base_x + pw - 1, x0, x1) ||
             spans_overlap(tp.base_x - 1024, tp.base_x + pw - 1 - 1024, x0, x1)))
            return false;
    }
    f->vram = g_vram;
    f->base_x = tp.base_x;
    f->base_row = tp.base_row;
    f->and_u = ~(g_tw_mask_x * 8);
    f->or_u = (g_tw_off_x & g_tw_mask_x) * 8;
    f->and_v = ~(g_tw_mask_y * 8);
    f->or_v = (g_tw_off_y & g_tw_mask_y) * 8;
    const uint16_t* row = g_vram + (size_t)tp.clut_y * 1024;
    const int n = tp.depth == 0 ? 16 : (tp.depth == 1 ? 256 : 0);
    for (int i = 0; i < n; ++i) f->clut[i] = row[(tp.clut_x + i) & 1023];
    return true;
}

inline const uint16_t* fast_row(const FastTex& f, int v) {
    v = (v & f.and_v) | f.or_v;
    return f.vram + (size_t)((f.base_row + v) & 511) * 1024;
}

template <int kDepth>
inline uint16_t fetch_row(const FastTex& f, const uint16_t* row, int u) {
    u = (u & f.and_u) | f.or_u;
    if constexpr (kDepth == 0) {
        const uint16_t w = row[(f.base_x + (u >> 2)) & 1023];
        return f.clut[(w >> ((u & 3) * 4)) & 0xF];
    } else if constexpr (kDepth == 1) {
        const uint16_t w = row[(f.base_x + (u >> 1)) & 1023];
        return f.clut[(w >> ((u & 1) * 8)) & 0xFF];
    } else {
        return row[(f.base_x + u) & 1023];
    }
}

template <int kDepth>
inline uint16_t fetch_fast(const FastTex& f, int u, int v) {
    return fetch_row<kDepth>(f, fast_row(f, v), u);
}

// Per-primitive write state of textured pixels.
struct FastWrite {
    uint16_t check;  // 0x8000 when masked destinations are kept
    uint16_t setm;   // 0x8000 when written pixels get the mask bit
    bool identity;   // raw texture or neutral modulation: colour = texel & 0x7FFF
    const uint8_t* mr;
    const uint8_t* mg;
    const uint8_t* mb;
    int r, g, b;  // modulation channels, 0..31
};

inline FastWrite fast_write(int mr, int mg, int mb, int raw) {
    FastWrite w;
    w.check = g_mask_check_bit ? 0x8000 : 0;
    w.setm = g_mask_set_bit ? 0x8000 : 0;
    w.identity = raw || (mr == 16 && mg == 16 && mb == 16);
    w.mr = g_mod_table[mr & 31];
    w.mg = g_mod_table[mg & 31];
    w.mb = g_mod_table[mb & 31];
    w.r = mr & 31;
    w.g = mg & 31;
    w.b = mb & 31;
    return w;
}

template <int kMode>
inline uint16_t blend_fixed(uint16_t d, uint16_t s) {
    const int dr = d & 31, dg = (d >> 5) & 31, db = (d >> 10) & 31;
    const int sr = s & 31, sg = (s >> 5) & 31, sb = (s >> 10) & 31;
    int r, g, b;
    if constexpr (kMode == 0) {
        return (uint16_t)((((d & 0x7BDE) + (s & 0x7BDE)) >> 1) + (d & s & 0x0421));
    } else if constexpr (kMode == 1) {
        r = dr + sr, g = dg + sg, b = db + sb;
        r = r > 31 ? 31 : r, g = g > 31 ? 31 : g, b = b > 31 ? 31 : b;
    } else if constexpr (kMode == 2) {
        r = dr - sr, g = dg - sg, b = db - sb;
        r = r < 0 ? 0 : r, g = g < 0 ? 0 : g, b = b < 0 ? 0 : b;
    } else {
        r = dr + (sr >> 2), g = dg + (sg >> 2), b = db + (sb >> 2);
        r = r > 31 ? 31 : r, g = g > 31 ? 31 : g, b = b > 31 ? 31 : b;
    }
    return (uint16_t)(r | (g << 5) | (b << 10));
}

// kSemi: -1 no blending, else the blend mode. Texel is non-zero.
template <int kSemi>
inline bool write_textured_fast(uint16_t* p, uint16_t texel, const FastWrite& w) {
    const uint16_t d = *p;
    if (d & w.check) return false;
    uint16_t c = w.identity ? (uint16_t)(texel & 0x7FFF)
                            : (uint16_t)(w.mr[texel & 31] | (w.mg[(texel >> 5) & 31] << 5) |
                                         (w.mb[(texel >> 10) & 31] << 10));
    if constexpr (kSemi >= 0) {
        if (texel & 0x8000) c = blend_fixed<kSemi>((uint16_t)(d & 0x7FFF), c);
    }
    *p = (uint16_t)(c | w.setm);
    return true;
}

#if defined(__SSE2__)
inline __m128i chan16(__m128i v, int sh) {
    return _mm_and_si128(_mm_srli_epi16(v, sh), _mm_set1_epi16(31));
}
inline __m128i pack555(__m128i r, __m128i g, __m128i b) {
    return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
}
// min((t * m) >> 4, 31) per channel, m per lane.
inline __m128i modulate8(__m128i t, __m128i mr, __m128i mg, __m128i mb) {
    const __m128i m31 = _mm_set1_epi16(31);
    auto mod = [&](__m128i ch, __m128i m) {
        return _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(ch, m), 4), m31);
    };
    return pack555(mod(chan16(t, 0), mr), mod(chan16(t, 5), mg), mod(chan16(t, 10), mb));
}

// Blending, mask rules and the store of eight textured pixels whose modulated colour is c
// (texels t, zero = transparent); true when any pixel was written.
template <int kSemi>
inline bool write8_core(uint16_t* p, __m128i t, __m128i c, const FastWrite& w) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i m31 = _mm_set1_epi16(31);
    const __m128i zero = _mm_setzero_si128();
    if constexpr (kSemi >= 0) {
        const __m128i d15 = _mm_and_si128(d, _mm_set1_epi16(0x7FFF));
        __m128i bl;
        if constexpr (kSemi == 0) {
            const __m128i hi = _mm_set1_epi16(0x7BDE);
            bl = _mm_add_epi16(
                _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(d15, hi), _mm_and_si128(c, hi)), 1),
                _mm_and_si128(_mm_and_si128(d15, c), _mm_set1_epi16(0x0421)));
        } else if constexpr (kSemi == 1) {
            bl = pack555(_mm_min_epi16(_mm_add_epi16(chan16(d15, 0), chan16(c, 0)), m31),
                         _mm_min_epi16(_mm_add_epi16(chan16(d15, 5), chan16(c, 5)), m31),
                         _mm_min_epi16(_mm_add_epi16(chan16(d15, 10), chan16(c, 10)), m31));
        } else if constexpr (kSemi == 2) {
            bl = pack555(_mm_max_epi16(_mm_sub_epi16(chan16(d15, 0), chan16(c, 0)), zero),
                         _mm_max_epi16(_mm_sub_epi16(chan16(d15, 5), chan16(c, 5)), zero),
                         _mm_max_epi16(_mm_sub_epi16(chan16(d15, 10), chan16(c, 10)), zero));
        } else {
            auto q = [&](int sh) {
                return _mm_min_epi16(
                    _mm_add_epi16(chan16(d15, sh), _mm_srli_epi16(chan16(c, sh), 2)), m31);
            };
            bl = pack555(q(0), q(5), q(10));
        }
        const __m128i semi = _mm_srai_epi16(t, 15);  // texels with bit 15 blend
        c = _mm_or_si128(_mm_and_si128(semi, bl), _mm_andnot_si128(semi, c));
    }
    c = _mm_or_si128(c, _mm_set1_epi16((short)w.setm));
    // Kept: transparent texels and, with the mask check, masked destinations.
    __m128i keep = _mm_cmpeq_epi16(t, zero);
    if (w.check) keep = _mm_or_si128(keep, _mm_srai_epi16(d, 15));
    const __m128i out = _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
    return _mm_movemask_epi8(keep) != 0xFFFF;
}

// Eight untextured pixels of colours c (blending every pixel while semi-transparency is on).
template <int kSemi>
inline bool write8_flat(uint16_t* p, __m128i c, uint16_t check, uint16_t setm) {
    FastWrite w{};
    w.check = check;
    w.setm = setm;
    // Every pixel counts as a bit-15 texel for blending and none is transparent.
    const __m128i t = _mm_or_si128(c, _mm_set1_epi16((short)0x8000));
    return write8_core<kSemi>(p, t, c, w);
}

// Eight flat-modulated textured pixels, by the same rules as write_textured_fast.
template <int kSemi>
inline bool write8_textured(uint16_t* p, const uint16_t* tx, const FastWrite& w) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tx));
    const __m128i c =
        w.identity ? _mm_and_si128(t, _mm_set1_epi16(0x7FFF))
                   : modulate8(t, _mm_set1_epi16((short)w.r), _mm_set1_epi16((short)w.g),
                               _mm_set1_epi16((short)w.b));
    return write8_core<kSemi>(p, t, c, w);
}

// Eight textured pixels with a modulation colour per pixel (shaded textured triangles).
template <int kSemi>
inline bool write8_textured_shaded(uint16_t* p, const uint16_t* tx, const FastWrite& w, int raw,
                                   const int16_t* mr, const int16_t* mg, const int16_t* mb) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tx));
    const __m128i c =
        raw ? _mm_and_si128(t, _mm_set1_epi16(0x7FFF))
            : modulate8(t, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mr)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(mg)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(mb)));
    return write8_core<kSemi>(p, t, c, w);
}
#endif

template <int V>
struct IntC {
    static constexpr int value = V;
};

// Calls fn(IntC<depth>, IntC<semi>) with the compile-time depth (0, 1, 2) and semi mode (-1..3).
template <typename Fn>
inline void dispatch_depth_semi(int depth, int semi, Fn&& fn) {
    auto with_semi = [&](auto d) {
        switch (semi) {
        case -1: fn(d, IntC<-1>{}); break;
        case 0: fn(d, IntC<0>{}); break;
        case 1: fn(d, IntC<1>{}); break;
        case 2: fn(d, IntC<2>{}); break;
        default: fn(d, IntC<3>{}); break;
        }
    };
    if (depth == 0)
        with_semi(IntC<0>{});
    else if (depth == 1)
        with_semi(IntC<1>{});
    else
        with_semi(IntC<2>{});
}

inline int semi_selector() { return g_semi_trans_enabled ? (g_semi_trans_mode & 3) : -1; }

// Sampling offset of the bilinear filter for a target scale.
inline float bilinear_bias(int scale) {
    return scale <= 0 ? 0.484375f : 0.5f / (float)scale - 1.0f / 64.0f;
}

}  // namespace sw

// The per-target rasterizers.
void raster_flat_triangle(const RasterTarget& t, int x0, int y0, int x1, int y1, int x2, int y2,
                          uint16_t colour);
void raster_gouraud_triangle(const RasterTarget& t, int x0, int y0, uint16_t c0, int x1, int y1,
                             uint16_t c1, int x2, int y2, uint16_t c2);
void raster_textured_triangle(const RasterTarget& t, int x0, int y0, int u0, int v0, int x1,
                              int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                              uint16_t clut_x, uint16_t clut_y, uint16_t tpage, int perspective,
                              const float q[3]);
void raster_shaded_textured_triangle(const RasterTarget& t, int x0, int y0, int u0, int v0,
                                     uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1,
                                     int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                     uint16_t clut_y, uint16_t tpage, int raw, int perspective,
                                     const float q[3]);
void raster_flat_rect(const RasterTarget& t, int x, int y, int w, int h, uint16_t colour);
void raster_textured_rect(const RasterTarget& t, int x, int y, int w, int h, int u, int v,
                          uint16_t clut_x, uint16_t clut_y, uint16_t tpage);
void raster_textured_rect_scaled(const RasterTarget& t, int x, int y, int w, int h, int u0, int v0,
                                 int u1, int v1, uint16_t clut_x, uint16_t clut_y, uint16_t tpage);
void hr_put_block_opaque(int x, int y, uint16_t colour);
void wide_put_block_opaque(int x, int y, uint16_t colour);

// Texel and pixel rules by their own names.
uint16_t texel_fetch(int u, int v, uint16_t tpage, uint16_t clut_x, uint16_t clut_y);
uint16_t texel_fetch_bilinear(float u, float v, uint16_t tpage, uint16_t clut_x, uint16_t clut_y);
void put_textured(const RasterTarget* t, int x, int y, uint16_t texel, int mod_r, int mod_g,
                  int mod_b, int raw);
uint16_t blend_pixels(uint16_t dst, uint16_t src, int mode);
void sw_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3]);

#endif
