// Screen colour tables: each 15-bit colour through a television model (gamma, gain, black
// level, phosphor primaries) converted to sRGB or Display P3 and encoded to 8 bits.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu/screen_colour.h"

// Builds a table of three output bytes for each of the 32768 colours, so that the per-pixel lookup
// needs no arithmetic beyond indexing. A name becomes a kind number, creation fills the table once
// from that kind, and the lookup then reads it until the caller frees it. Kind 0, unknown kinds
// and null parameters give a plain bit expansion instead of the television model.
static_assert(sizeof(ColorLut) == COLOR_LUT_BYTES, "colour table block size");

namespace {

struct Mat3 {
    double m[3][3];
};

Mat3 mul(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Adjugate divided by the determinant, so the three primaries must not lie on one line.
Mat3 inverse(const Mat3& a) {
    const double(*m)[3] = a.m;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 r;
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// RGB-to-XYZ matrix of three primaries (x, y) with white D65.
Mat3 rgb_to_xyz(const double prim[3][2]) {
    auto xyz = [](double x, double y, double out[3]) {
        out[0] = x / y;
        out[1] = 1.0;
        out[2] = (1.0 - x - y) / y;
    };
    Mat3 p;
    for (int c = 0; c < 3; ++c) {
        double v[3];
        xyz(prim[c][0], prim[c][1], v);
        for (int r = 0; r < 3; ++r) p.m[r][c] = v[r];
    }
    double w[3];
    xyz(0.3127, 0.3290, w);
    const Mat3 inv = inverse(p);
    double s[3];
    // Solves p * s = white, so that after the columns are scaled, RGB (1, 1, 1) lands exactly on
    // D65.
    for (int r = 0; r < 3; ++r) s[r] = inv.m[r][0] * w[0] + inv.m[r][1] * w[1] + inv.m[r][2] * w[2];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) p.m[r][c] *= s[c];
    return p;
}

// Clamps first, then lifts black, so 0..1 maps to black..1 before the sRGB curve. For example,
// value 0 with black 0.004 gives about 0.0507 after the curve and is stored as 13.
uint8_t encode(double value, double black) {
    double v = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    v = v * (1.0 - black) + black;
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    if (v < 0.0) return 0;
    return (uint8_t)(int)(std::fmin(v, 1.0) * 255.0 + 0.5);
}

}  // namespace

extern "C" {

// Returns 1 on an exact, case-sensitive match; otherwise *kind stays untouched. The array order
// defines the kind numbers tested in color_lut_create.
int screen_kind_from_name(const char* name, int* kind) {
    if (!name || !kind) return 0;
    static const char* const kNames[4] = {"raw", "crt", "composite", "trinitron"};
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(name, kNames[i]) == 0) {
            *kind = i;
            return 1;
        }
    }
    return 0;
}

ColorLut* color_lut_create(const ColorLutParams* p) {
    ColorLut* lut = static_cast<ColorLut*>(std::calloc(1, sizeof(ColorLut)));
    if (!lut) return nullptr;
    if (!p || p->kind == 0 || p->kind < 0 || p->kind > 3) {
        lut->passthrough = 1;
        for (int n = 0; n < 32768; ++n) {
            const int c[3] = {n & 31, (n >> 5) & 31, n >> 10};
            // Repeating the top bits in the low ones reaches both ends of the range: 31 becomes
            // 255, 16 becomes 132.
            for (int k = 0; k < 3; ++k) lut->rgb[3 * n + k] = (uint8_t)((c[k] << 3) | (c[k] >> 2));
        }
        return lut;
    }
    double gamma, gain, black;
    static const double kCrtPrim[3][2] = {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}};
    static const double kTrinPrim[3][2] = {{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}};
    const double(*src)[2] = kCrtPrim;
    if (p->kind == 3) {
        gamma = 2.35;
        gain = 0.95;
        black = 0.002;
        src = kTrinPrim;
    } else {
        // A negative strength selects the kind's default, so composite gets 0.25 and gamma 2.5.
        // Strengths above 1 stop at gamma 2.8.
        double s = p->strength < 0.0 ? (p->kind == 2 ? 0.25 : 0.0) : p->strength;
        gamma = 2.4 + 0.4 * (s < 1.0 ? s : 1.0);
        gain = p->kind == 2 ? 0.90 : 0.92;
        black = p->kind == 2 ? 0.012 : 0.004;
    }
    static const double kSrgb[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    static const double kP3[3][2] = {{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}};
    // Source RGB goes to XYZ, then to the output gamut. Both sides share the D65 white, so greys
    // stay neutral.
    const Mat3 T = mul(inverse(rgb_to_xyz(p->gamut == 1 ? kP3 : kSrgb)), rgb_to_xyz(src));
    double lin[32];
    for (int c = 0; c < 32; ++c) lin[c] = std::fmin(1.0, std::pow(c / 31.0, gamma) * gain);
    for (int n = 0; n < 32768; ++n) {
        const double L[3] = {lin[n & 31], lin[(n >> 5) & 31], lin[n >> 10]};
        for (int r = 0; r < 3; ++r) {
            // Colours outside the output gamut come out below 0 or above 1 here; encode clamps
            // them.
            const double v = T.m[r][0] * L[0] + T.m[r][1] * L[1] + T.m[r][2] * L[2];
            lut->rgb[3 * n + r] = encode(v, black);
        }
    }
    return lut;
}

void color_lut_destroy(ColorLut* lut) { std::free(lut); }

int color_lut_is_passthrough(const ColorLut* lut) { return lut ? lut->passthrough : 0; }

void color_lut_map555(const ColorLut* lut, uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b) {
    if (!lut) return;
    // Dropping bit 15 keeps the index within the 32768 entries.
    const uint8_t* e = lut->rgb + 3 * (pixel & 0x7FFF);
    if (r) *r = e[0];
    if (g) *g = e[1];
    if (b) *b = e[2];
}

}  // extern "C"
