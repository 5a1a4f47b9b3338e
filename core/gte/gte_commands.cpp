// The arithmetic of the GTE commands on an unpacked register file.
//
// Intended differences from the published command definitions (kept on purpose):
//  - NCDS/NCDT/CDP depth-cue the light level before multiplying by RGBC (FC gets tinted);
//  - light transform, light colour and the colour-output multiply ignore sf;
//  - only MVMVA raises MAC1..MAC3 overflow flags, against +-2^35 of the shifted value;
//  - MVMVA's matrix 3 is zero and FC is an ordinary translation;
//  - RTPS/RTPT write no MAC0 for the screen X/Y.
// A MAC register keeps the low 32 bits of its 64-bit value; IR and the colour FIFO are
// saturated from that register.
#include <cstdint>

#include "core/gte/gte_internal.h"

namespace PSXVarnok::GTE {

namespace {

inline bool cmd_sf(uint32_t command) { return (command >> 19) & 1; }
inline bool cmd_lm(uint32_t command) { return (command >> 10) & 1; }

// The arithmetic shift rounds towards minus infinity, so -1 with sf set stays -1 instead of
// becoming 0.
inline int64_t shift_sf(int64_t v, bool sf) { return sf ? (v >> 12) : v; }

// lm only raises the lower bound: -5 becomes 0 with the flag set when lm is on, and passes
// unchanged when it is off.
inline int16_t saturate_ir(GTEState& s, int i, int32_t v, bool lm) {
    const int32_t lower = lm ? 0 : -0x8000;
    if (v < lower) {
        s.FLAG |= FLAG_IR(i);
        return static_cast<int16_t>(lower);
    }
    if (v > 0x7FFF) {
        s.FLAG |= FLAG_IR(i);
        return 0x7FFF;
    }
    return static_cast<int16_t>(v);
}

// Takes the value after the sf shift. Because IR is clamped from the truncated MAC, 0x100000001
// gives MAC = 1 and IR = 1 with no IR flag.
inline void set_mac_ir(GTEState& s, int i, int64_t shifted, bool lm) {
    s.MAC[i] = static_cast<int32_t>(shifted);
    s.IR[i] = saturate_ir(s, i, s.MAC[i], lm);
}

// The range is tested on the 64-bit value, before the cast drops the high bits that show the
// overflow.
inline void set_mac0(GTEState& s, int64_t v) {
    if (v > INT32_MAX) s.FLAG |= FLAG_MAC0_POS;
    if (v < INT32_MIN) s.FLAG |= FLAG_MAC0_NEG;
    s.MAC[0] = static_cast<int32_t>(v);
}

inline uint32_t clamp_color(GTEState& s, int i, int32_t v) {
    if (v < 0) {
        s.FLAG |= FLAG_COLOR(i);
        return 0;
    }
    if (v > 255) {
        s.FLAG |= FLAG_COLOR(i);
        return 255;
    }
    return static_cast<uint32_t>(v);
}

// RGB[0] is the oldest entry and drops out. The top byte of the new entry comes from RGBC, not
// from the computed colour.
inline void push_color(GTEState& s, int32_t r, int32_t g, int32_t b) {
    const uint32_t cr = clamp_color(s, 1, r);
    const uint32_t cg = clamp_color(s, 2, g);
    const uint32_t cb = clamp_color(s, 3, b);
    s.RGB[0] = s.RGB[1];
    s.RGB[1] = s.RGB[2];
    s.RGB[2] = cr | (cg << 8) | (cb << 16) | (s.RGBC & 0xFF000000u);
}

// MAC holds colour times 16, so 0xFF0 >> 4 gives 255; anything larger is clamped and flagged by
// push_color.
inline void push_color_from_mac(GTEState& s) {
    push_color(s, s.MAC[1] >> 4, s.MAC[2] >> 4, s.MAC[3] >> 4);
}

// i runs 1..3 to match the MAC and IR indices: 1 is bits 0-7, 3 is bits 16-23.
inline int32_t rgbc_component(const GTEState& s, int i) {
    return static_cast<int32_t>((s.RGBC >> (8 * (i - 1))) & 0xFF);
}

// MAC = (L * V) >> 12 whatever sf.
void light_transform(GTEState& s, const Vec16& v, bool lm) {
    for (int i = 1; i <= 3; ++i) {
        const int16_t* row = s.L[i - 1];
        const int64_t sum = int64_t{row[0]} * v.X + int64_t{row[1]} * v.Y + int64_t{row[2]} * v.Z;
        set_mac_ir(s, i, sum >> 12, lm);
    }
}

// MAC = (BK * 0x1000 + LCM * IR) >> 12 whatever sf; all three from the incoming IR.
void light_color(GTEState& s, bool lm) {
    // The sums are finished before any result is stored, since set_mac_ir overwrites the IR values
    // that the later rows still read.
    int64_t sum[3];
    for (int i = 0; i < 3; ++i) {
        const int16_t* row = s.LCM[i];
        sum[i] = int64_t{s.BK[i]} * 0x1000 + int64_t{row[0]} * s.IR[1] + int64_t{row[1]} * s.IR[2] +
                 int64_t{row[2]} * s.IR[3];
    }
    for (int i = 1; i <= 3; ++i) set_mac_ir(s, i, sum[i - 1] >> 12, lm);
}

// MAC = IR * RGBC >> 8; IR = MAC with values under the lm bound zeroed. Returns the products.
void color_multiply(GTEState& s, bool lm, int64_t prod[3]) {
    const int32_t lower = lm ? 0 : -0x8000;
    for (int i = 1; i <= 3; ++i) {
        prod[i - 1] = int64_t{s.IR[i]} * rgbc_component(s, i);
        s.MAC[i] = static_cast<int32_t>(prod[i - 1] >> 8);
        // No upper test is needed: the largest product, 0x7FFF * 255 >> 8, is 32639. The smallest
        // is -32640, so this branch is taken only with lm set and a negative IR.
        if (s.MAC[i] < lower) {
            s.FLAG |= FLAG_IR(i);
            s.IR[i] = 0;
        } else {
            s.IR[i] = static_cast<int16_t>(s.MAC[i]);
        }
    }
}

void color_output(GTEState& s, bool lm) {
    int64_t prod[3];
    color_multiply(s, lm, prod);
    // Shifting the full product by 12 equals MAC >> 4. An IR of 0x1000 (1.0) times a component of
    // 255 gives 0xFF000, which comes out as 255.
    push_color(s, static_cast<int32_t>(prod[0] >> 12), static_cast<int32_t>(prod[1] >> 12),
               static_cast<int32_t>(prod[2] >> 12));
}

// Interpolates IR towards FC by IR0, where 0x1000 is full FC. With sf set, IR = 0x800, FC = 0x1000
// and IR0 = 0x800 give t = 0x800 and a result of 0xC00, halfway between.
void depth_cue_from_ir(GTEState& s, bool sf, bool lm) {
    for (int i = 1; i <= 3; ++i) {
        int64_t t = shift_sf(int64_t{s.FC[i - 1]} * 0x1000 - int64_t{s.IR[i]} * 0x1000, sf);
        // The difference is clamped to signed 16 bits whatever lm says. Without sf it is still
        // scaled by 0x1000, so any FC - IR outside -8..7 saturates here.
        if (t < -0x8000) {
            t = -0x8000;
            s.FLAG |= FLAG_IR(i);
        } else if (t > 0x7FFF) {
            t = 0x7FFF;
            s.FLAG |= FLAG_IR(i);
        }
        const int64_t mac = shift_sf(int64_t{s.IR[i]} * 0x1000 + int64_t{s.IR[0]} * t, sf);
        set_mac_ir(s, i, mac, lm);
    }
}

// The stages hand their result on through IR1..IR3, so their order matters: light level, light
// colour, fog, then the multiply by RGBC.
void gte_ncds_internal(GTEState& s, int vertex, uint32_t command) {
    const bool lm = cmd_lm(command);
    light_transform(s, s.V[vertex], lm);
    light_color(s, lm);
    depth_cue_from_ir(s, cmd_sf(command), lm);
    color_output(s, lm);
}

void gte_nccs_internal(GTEState& s, int vertex, uint32_t command) {
    const bool lm = cmd_lm(command);
    light_transform(s, s.V[vertex], lm);
    light_color(s, lm);
    color_output(s, lm);
}

// No multiply by RGBC here: the light colour itself goes to the FIFO, and RGBC supplies just the
// top byte.
void gte_ncs_internal(GTEState& s, int vertex, uint32_t command) {
    const bool lm = cmd_lm(command);
    light_transform(s, s.V[vertex], lm);
    light_color(s, lm);
    push_color_from_mac(s);
}

uint8_t s_unr_table[257];
bool s_unr_built = false;

// floor(0x40000 / d) for d in 0x100..0x200 by Newton-Raphson on 32-bit products, with a
// final correction so the quotient is exact.
uint32_t reciprocal_40000(uint32_t d) {
    uint32_t x = 1536 - 2 * d;  // chord through 2^18/256 and 2^18/512
    for (int step = 0; step < 3; ++step) {
        // One Newton step for 2^18 / d. When d * x reaches 2^18, e is 2^18 as well and x stays
        // put. For these d the products fit in 32 bits.
        const uint32_t e = (1u << 19) - d * x;
        x = (x * e) >> 18;
    }
    while ((x + 1) * d <= 0x40000u) ++x;
    while (x * d > 0x40000u) --x;
    return x;
}

void build_unr_table() {
    for (uint32_t i = 0; i < 257; ++i) {
        // Entry 0 is (1024 + 1) / 2 - 0x101 = 255. For i = 256 the formula gives 256 - 257 = -1,
        // which the clamp turns into 0 instead of a wrapped 255.
        const int32_t v = static_cast<int32_t>((reciprocal_40000(i + 0x100) + 1) / 2) - 0x101;
        s_unr_table[i] = static_cast<uint8_t>(v < 0 ? 0 : v);
    }
    s_unr_table[256] = s_unr_table[255];
    s_unr_built = true;
}

// v is non-zero here (H < 2 * SZ3 rules out SZ3 = 0).
inline int count_leading_zeros16(uint16_t v) { return __builtin_clz(uint32_t{v}) - 16; }

}  // namespace

const uint8_t* gte_unr_table() {
    if (!s_unr_built) build_unr_table();
    return s_unr_table;
}

// Returns h / sz3 in 16.16. For h = 256 and sz3 = 512: z = 6, d = 0x8000, u = 0x200, d2 = 0x10000,
// d3 = 0x20000 and n = 0x8000, which is 0.5. The entry test keeps the quotient below 2.0; the
// final clamp catches rounding.
uint32_t gte_divide(GTEState& s, uint16_t h, uint16_t sz3) {
    if (uint32_t{h} < 2u * sz3) {
        if (!s_unr_built) build_unr_table();
        const uint8_t* table = s_unr_table;
        const int z = count_leading_zeros16(sz3);
        const uint32_t d = uint32_t{sz3} << z;
        // d has bit 15 set after normalising, so the index runs from 0 (d = 0x8000) to 256 (d =
        // 0xFFFF). That is why the table has 257 entries.
        const uint32_t u = table[(d - 0x7FC0) >> 7] + 0x101u;
        const uint32_t d2 = (0x2000080u - d * u) >> 8;
        const uint32_t d3 = (0x80u + d2 * u) >> 8;
        // h << z stays below 0x20000, but its product with d3 can pass 32 bits, so it is formed in
        // 64.
        const uint64_t n = ((uint64_t{h} << z) * d3 + 0x8000u) >> 16;
        return n > 0x1FFFFu ? 0x1FFFFu : static_cast<uint32_t>(n);
    }
    // A quotient of 2.0 or more, including sz3 = 0, returns the maximum instead of dividing.
    s.FLAG |= FLAG_DIVIDE;
    return 0x1FFFF;
}

void gte_rtps_internal(GTEState& s, int vertex, bool last, uint32_t command) {
    const bool sf = cmd_sf(command);
    const bool lm = cmd_lm(command);
    const Vec16& v = s.V[vertex];
    int64_t sum[3];
    for (int i = 0; i < 3; ++i) {
        sum[i] = int64_t{s.TR[i]} * 0x1000 + int64_t{s.RT[i][0]} * v.X + int64_t{s.RT[i][1]} * v.Y +
                 int64_t{s.RT[i][2]} * v.Z;
        s.MAC[i + 1] = static_cast<int32_t>(shift_sf(sum[i], sf));
    }
    s.IR[1] = saturate_ir(s, 1, s.MAC[1], lm);
    s.IR[2] = saturate_ir(s, 2, s.MAC[2], lm);
    {
        // IR3 clamps like the others, but its flag follows the depth (sum >> 12).
        const int32_t lower = lm ? 0 : -0x8000;
        const int32_t m3 = s.MAC[3];
        s.IR[3] = static_cast<int16_t>(m3 < lower ? lower : (m3 > 0x7FFF ? 0x7FFF : m3));
        // With sf clear and a depth of 0x100, MAC3 is 0x100000 and IR3 clamps to 0x7FFF, yet no
        // flag is raised because the depth itself is in range.
        const int64_t z = sum[2] >> 12;
        if (z < -0x8000 || z > 0x7FFF) s.FLAG |= FLAG_IR(3);
    }

    s.SZ[0] = s.SZ[1];
    s.SZ[1] = s.SZ[2];
    s.SZ[2] = s.SZ[3];
    {
        // The depth is taken from the full sum, so SZ3 does not depend on sf. It must be stored
        // before the division below reads it.
        const int64_t z = sum[2] >> 12;
        if (z < 0) {
            s.SZ[3] = 0;
            s.FLAG |= FLAG_SZ_OTZ;
        } else if (z > 0xFFFF) {
            s.SZ[3] = 0xFFFF;
            s.FLAG |= FLAG_SZ_OTZ;
        } else {
            s.SZ[3] = static_cast<uint16_t>(z);
        }
    }

    const uint32_t n = gte_divide(s, s.H, s.SZ[3]);
    // IR1 * n is 16.16 like OFX. The widescreen rescale comes before the offset is added, so it
    // works around the screen centre that OFX sets.
    const int64_t x = gte_ws_project_x(int64_t{s.IR[1]} * n, s.SZ[3]) + s.OFX;
    const int64_t y = int64_t{s.IR[2]} * n + s.OFY;

    s.SXY[0] = s.SXY[1];
    s.SXY[1] = s.SXY[2];
    int64_t sx = x >> 16;
    int64_t sy = y >> 16;
    if (sx < -0x400) {
        sx = -0x400;
        s.FLAG |= FLAG_SX2;
    } else if (sx > 0x3FF) {
        sx = 0x3FF;
        s.FLAG |= FLAG_SX2;
    }
    if (sy < -0x400) {
        sy = -0x400;
        s.FLAG |= FLAG_SY2;
    } else if (sy > 0x3FF) {
        sy = 0x3FF;
        s.FLAG |= FLAG_SY2;
    }
    s.SXY[2].X = static_cast<int16_t>(sx);
    s.SXY[2].Y = static_cast<int16_t>(sy);
    // SXYP mirrors the newest SXY2.
    s.SXY[3] = s.SXY[2];
    const uint32_t word = (static_cast<uint32_t>(sx) & 0xFFFFu) | (static_cast<uint32_t>(sy) << 16);
    // The hook gets the unclamped 16.16 position together with the clamped integer word, so the
    // two can be matched later.
    gte_projection_recorded(x, y, s.SZ[3], word);

    // MAC0 and IR0 are single registers, so the depth-cue factor is computed for the final vertex
    // alone. IR0 is held to 0..0x1000, the range 0 to 1.0.
    if (last) {
        set_mac0(s, int64_t{n} * s.DQA + s.DQB);
        const int32_t ir0 = s.MAC[0] >> 12;
        if (ir0 < 0) {
            s.IR[0] = 0;
            s.FLAG |= FLAG_IR0;
        } else if (ir0 > 0x1000) {
            s.IR[0] = 0x1000;
            s.FLAG |= FLAG_IR0;
        } else {
            s.IR[0] = static_cast<int16_t>(ir0);
        }
    }
}

void gte_rtps(GTEState& s, uint32_t command) { gte_rtps_internal(s, 0, true, command); }

// Three pushes leave V0, V1 and V2 in SXY0..SXY2 and SZ1..SZ3. FLAG gathers the bits of all three.
void gte_rtpt(GTEState& s, uint32_t command) {
    gte_rtps_internal(s, 0, false, command);
    gte_rtps_internal(s, 1, false, command);
    gte_rtps_internal(s, 2, true, command);
}

void gte_nclip(GTEState& s, uint32_t) {
    const int64_t x0 = s.SXY[0].X, y0 = s.SXY[0].Y;
    const int64_t x1 = s.SXY[1].X, y1 = s.SXY[1].Y;
    const int64_t x2 = s.SXY[2].X, y2 = s.SXY[2].Y;
    // Twice the signed triangle area: (0,0), (10,0), (0,10) gives 100, and swapping the last two
    // points gives -100.
    set_mac0(s, x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1));
    gte_nclip_precise(s, s.MAC[0]);
}

void gte_op(GTEState& s, uint32_t command) {
    const bool sf = cmd_sf(command);
    const bool lm = cmd_lm(command);
    // Cross product of the RT diagonal with IR. The IR inputs are copied first because each
    // set_mac_ir overwrites one of them.
    const int64_t d1 = s.RT[0][0], d2 = s.RT[1][1], d3 = s.RT[2][2];
    const int64_t ir1 = s.IR[1], ir2 = s.IR[2], ir3 = s.IR[3];
    set_mac_ir(s, 1, shift_sf(ir3 * d2 - ir2 * d3, sf), lm);
    set_mac_ir(s, 2, shift_sf(ir1 * d3 - ir3 * d1, sf), lm);
    set_mac_ir(s, 3, shift_sf(ir2 * d1 - ir1 * d2, sf), lm);
}

void gte_dpcs(GTEState& s, uint32_t command) {
    // Brings 8-bit colour to the scale of FC, 255 becoming 0xFF0; the >> 4 in push_color_from_mac
    // undoes it.
    for (int i = 1; i <= 3; ++i) s.IR[i] = static_cast<int16_t>(rgbc_component(s, i) << 4);
    depth_cue_from_ir(s, cmd_sf(command), cmd_lm(command));
    push_color_from_mac(s);
}

void gte_intpl(GTEState& s, uint32_t command) {
    depth_cue_from_ir(s, cmd_sf(command), cmd_lm(command));
    push_color_from_mac(s);
}

void gte_mvmva(GTEState& s, uint32_t command) {
    const bool sf = cmd_sf(command);
    const bool lm = cmd_lm(command);
    const unsigned mx = (command >> 17) & 3;
    const unsigned vx = (command >> 15) & 3;
    const unsigned tx = (command >> 13) & 3;

    static const int16_t zero_matrix[3][3] = {};
    const int16_t(*m)[3] = mx == 0 ? s.RT : mx == 1 ? s.L : mx == 2 ? s.LCM : zero_matrix;
    int64_t w[3];
    if (vx < 3) {
        w[0] = s.V[vx].X;
        w[1] = s.V[vx].Y;
        w[2] = s.V[vx].Z;
    } else {
        // Selector 3 multiplies IR itself. The copy in w keeps the inputs intact while results are
        // written back.
        w[0] = s.IR[1];
        w[1] = s.IR[2];
        w[2] = s.IR[3];
    }
    static const int32_t zero_vector[3] = {};
    const int32_t* t = tx == 0 ? s.TR : tx == 1 ? s.BK : tx == 2 ? s.FC : zero_vector;

    int64_t result[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t sum = int64_t{t[i]} * 0x1000 + m[i][0] * w[0] + m[i][1] * w[1] + m[i][2] * w[2];
        result[i] = shift_sf(sum, sf);
    }
    for (int i = 1; i <= 3; ++i) {
        const int64_t r = result[i - 1];
        // The flags are judged on the 64-bit result, since set_mac_ir keeps only its low 32 bits.
        if (r > 0x7FFFFFFFFLL) s.FLAG |= FLAG_MAC_POS(i);
        if (r < -0x800000000LL) s.FLAG |= FLAG_MAC_NEG(i);
        set_mac_ir(s, i, r, lm);
    }
}

void gte_ncds(GTEState& s, uint32_t command) { gte_ncds_internal(s, 0, command); }

// Enters the lighting chain after the light transform, so the caller's IR1..IR3 are taken as the
// light level.
void gte_cdp(GTEState& s, uint32_t command) {
    const bool lm = cmd_lm(command);
    light_color(s, lm);
    depth_cue_from_ir(s, cmd_sf(command), lm);
    color_output(s, lm);
}

void gte_ncdt(GTEState& s, uint32_t command) {
    for (int v = 0; v < 3; ++v) gte_ncds_internal(s, v, command);
}

void gte_nccs(GTEState& s, uint32_t command) { gte_nccs_internal(s, 0, command); }

void gte_cc(GTEState& s, uint32_t command) {
    const bool lm = cmd_lm(command);
    light_color(s, lm);
    color_output(s, lm);
}

void gte_ncs(GTEState& s, uint32_t command) { gte_ncs_internal(s, 0, command); }

void gte_nct(GTEState& s, uint32_t command) {
    for (int v = 0; v < 3; ++v) gte_ncs_internal(s, v, command);
}

void gte_sqr(GTEState& s, uint32_t command) {
    const bool sf = cmd_sf(command);
    const bool lm = cmd_lm(command);
    for (int i = 1; i <= 3; ++i) {
        const int64_t ir = s.IR[i];
        set_mac_ir(s, i, shift_sf(ir * ir, sf), lm);
    }
}

void gte_dpcl(GTEState& s, uint32_t command) {
    const bool lm = cmd_lm(command);
    int64_t prod[3];
    // Called for its effect on IR; the products are unused because the FIFO entry comes from the
    // depth-cued MAC.
    color_multiply(s, lm, prod);
    depth_cue_from_ir(s, cmd_sf(command), lm);
    push_color_from_mac(s);
}

void gte_dpct(GTEState& s, uint32_t command) {
    const bool sf = cmd_sf(command);
    const bool lm = cmd_lm(command);
    // Each pass reads RGB[0] and then pushes, which moves the next older colour into RGB[0]. After
    // three passes all entries have been replaced, in their original order.
    for (int n = 0; n < 3; ++n) {
        for (int i = 1; i <= 3; ++i)
            s.IR[i] = static_cast<int16_t>(((s.RGB[0] >> (8 * (i - 1))) & 0xFF) << 4);
        depth_cue_from_ir(s, sf, lm);
        push_color_from_mac(s);
    }
}

namespace {
// The scale factor holds 1/n in 4.12. With ZSF3 = 0x555 and three depths of 0x100, 1365 * 768 >>
// 12 gives 255.
void average_z(GTEState& s, int64_t product) {
    set_mac0(s, product);
    const int32_t otz = s.MAC[0] >> 12;
    if (otz < 0) {
        s.OTZ = 0;
        s.FLAG |= FLAG_SZ_OTZ;
    } else if (otz > 0xFFFF) {
        s.OTZ = 0xFFFF;
        s.FLAG |= FLAG_SZ_OTZ;
    } else {
        s.OTZ = static_cast<uint16_t>(otz);
    }
}
}  // namespace

void gte_avsz3(GTEState& s, uint32_t) {
    average_z(s, int64_t{s.ZSF3} * (int64_t{s.SZ[1]} + s.SZ[2] + s.SZ[3]));
}

void gte_avsz4(GTEState& s, uint32_t) {
    // SZ0 joins in here, so this needs four depths pushed, as after RTPT followed by RTPS.
    average_z(s, int64_t{s.ZSF4} * (int64_t{s.SZ[0]} + s.SZ[1] + s.SZ[2] + s.SZ[3]));
}

void gte_gpf(GTEState& s, uint32_t command) {
    const bool sf = cmd_sf(command);
    const bool lm = cmd_lm(command);
    for (int i = 1; i <= 3; ++i) set_mac_ir(s, i, shift_sf(int64_t{s.IR[0]} * s.IR[i], sf), lm);
    push_color_from_mac(s);
}

void gte_gpl(GTEState& s, uint32_t command) {
    const bool sf = cmd_sf(command);
    const bool lm = cmd_lm(command);
    const int shift = sf ? 12 : 0;
    for (int i = 1; i <= 3; ++i) {
        // MAC is raised to the product's scale before adding. With sf, MAC = 0x100, IR0 = 0x800
        // and IR = 0x200 give 0x100 + 0x100 = 0x200.
        const int64_t acc = (int64_t{s.MAC[i]} << shift) + int64_t{s.IR[0]} * s.IR[i];
        set_mac_ir(s, i, acc >> shift, lm);
    }
    push_color_from_mac(s);
}

void gte_ncct(GTEState& s, uint32_t command) {
    for (int v = 0; v < 3; ++v) gte_nccs_internal(s, v, command);
}

}  // namespace PSXVarnok::GTE
