// Texel fetch (texture window, page, colour tables, bilinear sampling), modulation and the
// pixel-write rule by their own names.
#include <cmath>

#include "gpu/sw_internal.h"

// Samples textures with bilinear weights, wraps the fetch, blend and write helpers of namespace sw
// as plain functions, and builds the modulation table. The limits here are stored as low u, low v,
// high u, high v; sw_tri_uv_limits fills them before a filtered triangle is drawn, and
// fetch_bilinear reads them for every sample.
int g_uv_lim[4] = {0, 0, 255, 255};

namespace sw {

uint16_t fetch_bilinear(const TexPage& tp, float u, float v) {
    const float fu0 = std::floor(u), fv0 = std::floor(v);
    int U0 = (int)fu0, V0 = (int)fv0;
    const int fu = (int)((u - fu0) * 256.0f);
    const int fv = (int)((v - fv0) * 256.0f);
    U0 &= 255;
    V0 &= 255;
    // Texel centres lie at .5, so the fraction picks the nearer neighbour. For u = 10.25, fu is
    // 64, the neighbour is texel 9, and it gets 64/256 of the weight along u.
    int U1 = (U0 + (fu < 128 ? -1 : 1)) & 255;
    int V1 = (V0 + (fv < 128 ? -1 : 1)) & 255;
    // Without a texture window, all coordinates are held to the triangle's own range, which keeps
    // texels next to its picture out of the blend.
    if (!(g_tw_mask_x | g_tw_mask_y)) {
        auto clampu = [](int c) { return c < g_uv_lim[0] ? g_uv_lim[0] : (c > g_uv_lim[2] ? g_uv_lim[2] : c); };
        auto clampv = [](int c) { return c < g_uv_lim[1] ? g_uv_lim[1] : (c > g_uv_lim[3] ? g_uv_lim[3] : c); };
        U0 = clampu(U0);
        U1 = clampu(U1);
        V0 = clampv(V0);
        V1 = clampv(V1);
    }
    const uint16_t t[4] = {fetch(tp, U0, V0), fetch(tp, U1, V0), fetch(tp, U0, V1),
                           fetch(tp, U1, V1)};
    // The nearest texel alone decides transparency. It also carries at least a quarter of the
    // weight, so total cannot be zero below.
    if (t[0] == 0) return 0;
    int gu = std::abs(fu - 128), gv = std::abs(fv - 128);
    gu = gu > 128 ? 128 : gu;
    gv = gv > 128 ? 128 : gv;
    const int hu = 256 - gu, hv = 256 - gv;
    const int wts[4] = {hu * hv, gu * hv, hu * gv, gu * gv};
    int total = 0, masked = 0, r = 0, g = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
        // Transparent neighbours drop out, and dividing by the remaining total keeps them from
        // darkening the edge.
        if (t[i] == 0) continue;
        const int w = wts[i];
        total += w;
        if (t[i] & 0x8000) masked += w;
        r += w * (t[i] & 31);
        g += w * ((t[i] >> 5) & 31);
        b += w * ((t[i] >> 10) & 31);
    }
    uint16_t out = (uint16_t)((r / total) | ((g / total) << 5) | ((b / total) << 10));
    // The mask bit is set when at least half of the counted weight has it.
    if (2 * masked >= total) out |= 0x8000;
    return out;
}

}  // namespace sw

uint16_t texel_fetch(int u, int v, uint16_t tpage, uint16_t clut_x, uint16_t clut_y) {
    return sw::fetch(sw::tex_page(tpage, clut_x, clut_y), u, v);
}

uint16_t texel_fetch_bilinear(float u, float v, uint16_t tpage, uint16_t clut_x, uint16_t clut_y) {
    return sw::fetch_bilinear(sw::tex_page(tpage, clut_x, clut_y), u, v);
}

void put_textured(const RasterTarget* t, int x, int y, uint16_t texel, int mod_r, int mod_g,
                  int mod_b, int raw) {
    // Coordinates are tested before the pixel address is formed; a zero texel is transparent and
    // leaves the pixel alone.
    if (!sw::in_target(*t, x, y) || texel == 0) return;
    if (sw::write_textured(&t->pixels[(size_t)y * t->width + x], texel, mod_r, mod_g, mod_b, raw))
        sw::mark_row_if_native(*t, y);
}

uint16_t blend_pixels(uint16_t dst, uint16_t src, int mode) { return sw::blend(dst, src, mode); }

namespace {
struct ModTable {
    uint8_t t[32][32];
    constexpr ModTable() : t{} {
        for (int m = 0; m < 32; ++m)
            for (int c = 0; c < 32; ++c) {
                // Factor 16 is neutral and larger ones brighten: 20 * 20 >> 4 is 25, while 31 * 31
                // >> 4 is 60 and is cut to 31.
                const int v = (c * m) >> 4;
                t[m][c] = (uint8_t)(v > 31 ? 31 : v);
            }
    }
};
constexpr ModTable kModTable{};
}  // namespace

namespace sw {
// An array cannot be initialized from another array, so each element is spelled out; all are
// constants, so the table is ready before any constructor runs.
const uint8_t g_mod_table[32][32] = {
#define ROW(m)                                                                                    \
    {kModTable.t[m][0],  kModTable.t[m][1],  kModTable.t[m][2],  kModTable.t[m][3],               \
     kModTable.t[m][4],  kModTable.t[m][5],  kModTable.t[m][6],  kModTable.t[m][7],               \
     kModTable.t[m][8],  kModTable.t[m][9],  kModTable.t[m][10], kModTable.t[m][11],              \
     kModTable.t[m][12], kModTable.t[m][13], kModTable.t[m][14], kModTable.t[m][15],              \
     kModTable.t[m][16], kModTable.t[m][17], kModTable.t[m][18], kModTable.t[m][19],              \
     kModTable.t[m][20], kModTable.t[m][21], kModTable.t[m][22], kModTable.t[m][23],              \
     kModTable.t[m][24], kModTable.t[m][25], kModTable.t[m][26], kModTable.t[m][27],              \
     kModTable.t[m][28], kModTable.t[m][29], kModTable.t[m][30], kModTable.t[m][31]}
    ROW(0),  ROW(1),  ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),
    ROW(8),  ROW(9),  ROW(10), ROW(11), ROW(12), ROW(13), ROW(14), ROW(15),
    ROW(16), ROW(17), ROW(18), ROW(19), ROW(20), ROW(21), ROW(22), ROW(23),
    ROW(24), ROW(25), ROW(26), ROW(27), ROW(28), ROW(29), ROW(30), ROW(31),
#undef ROW
};
}  // namespace sw
