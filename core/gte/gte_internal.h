// Shared between the GTE's source files (and its tests): the unpacked register file,
// the command functions and the process-wide state of the projection hooks.
#ifndef PSX_CORE_GTE_INTERNAL_H
#define PSX_CORE_GTE_INTERNAL_H

#include <cstdint>

#include "core/psx_abi.h"

namespace PSXVarnok::GTE {

struct Vec16 {
    int16_t X, Y, Z;
};
struct XY16 {
    int16_t X, Y;
};

struct GTEState {
    Vec16 V[3];
    XY16 SXY[4];  // SXY0, SXY1, SXY2, SXYP
    uint16_t SZ[4];
    uint32_t RGBC;  // bytes R, G, B, CODE
    uint32_t RGB[3];
    int16_t RT[3][3];
    int32_t TR[3];
    int16_t L[3][3];
    int32_t BK[3];  // RBK, GBK, BBK
    int16_t LCM[3][3];  // LR1..LB3
    int32_t FC[3];  // RFC, GFC, BFC
    int32_t OFX, OFY;
    uint16_t H;
    int16_t DQA;
    int32_t DQB;
    int16_t ZSF3, ZSF4;
    int16_t IR[4];
    int32_t MAC[4];
    uint16_t OTZ;
    int32_t LZCS;
    int32_t LZCR;
    uint32_t FLAG;
};

// FLAG bits.
constexpr uint32_t FLAG_ERROR = 1u << 31;
constexpr uint32_t FLAG_SUMMARY_MASK = 0x7F87E000u;
constexpr uint32_t FLAG_MAC_POS(int i) { return 1u << (31 - i); }  // i = 1..3: 30, 29, 28
constexpr uint32_t FLAG_MAC_NEG(int i) { return 1u << (28 - i); }  // 27, 26, 25
constexpr uint32_t FLAG_IR(int i) { return 1u << (25 - i); }       // 24, 23, 22
constexpr uint32_t FLAG_COLOR(int i) { return 1u << (22 - i); }    // 21, 20, 19
constexpr uint32_t FLAG_SZ_OTZ = 1u << 18;
constexpr uint32_t FLAG_DIVIDE = 1u << 17;
constexpr uint32_t FLAG_MAC0_POS = 1u << 16;
constexpr uint32_t FLAG_MAC0_NEG = 1u << 15;
constexpr uint32_t FLAG_SX2 = 1u << 14;
constexpr uint32_t FLAG_SY2 = 1u << 13;
constexpr uint32_t FLAG_IR0 = 1u << 12;

extern bool s_gte_replay_sandbox;

// Register file <-> packed COP2 words.
void gte_unpack(const uint32_t* data, const uint32_t* ctrl, GTEState& s);
void gte_pack(const GTEState& s, uint32_t* data, uint32_t* ctrl);
void gte_cpu_canonicalize_backing(CPUState* ctx);
uint32_t gte_leading_sign_count(uint32_t value);

// The register rules on an unpacked file; no side effects outside it.
void gte_mtc2(GTEState& s, uint32_t reg, uint32_t value);
uint32_t gte_mfc2(const GTEState& s, uint32_t reg);
void gte_ctc2(GTEState& s, uint32_t reg, uint32_t value);
uint32_t gte_cfc2(const GTEState& s, uint32_t reg);

// Commands. They expect FLAG cleared on entry and leave bit 31 unset; gte_execute sets it.
void gte_rtps(GTEState& s, uint32_t command);
void gte_rtpt(GTEState& s, uint32_t command);
void gte_nclip(GTEState& s, uint32_t command);
void gte_op(GTEState& s, uint32_t command);
void gte_dpcs(GTEState& s, uint32_t command);
void gte_intpl(GTEState& s, uint32_t command);
void gte_mvmva(GTEState& s, uint32_t command);
void gte_ncds(GTEState& s, uint32_t command);
void gte_cdp(GTEState& s, uint32_t command);
void gte_ncdt(GTEState& s, uint32_t command);
void gte_nccs(GTEState& s, uint32_t command);
void gte_cc(GTEState& s, uint32_t command);
void gte_ncs(GTEState& s, uint32_t command);
void gte_nct(GTEState& s, uint32_t command);
void gte_sqr(GTEState& s, uint32_t command);
void gte_dpcl(GTEState& s, uint32_t command);
void gte_dpct(GTEState& s, uint32_t command);
void gte_avsz3(GTEState& s, uint32_t command);
void gte_avsz4(GTEState& s, uint32_t command);
void gte_gpf(GTEState& s, uint32_t command);
void gte_gpl(GTEState& s, uint32_t command);
void gte_ncct(GTEState& s, uint32_t command);

// Shared steps.
void gte_rtps_internal(GTEState& s, int vertex, bool last, uint32_t command);

// Division of the perspective transform: reciprocal table and the quotient n (0..0x1FFFF);
// sets FLAG bit 17 on overflow.
const uint8_t* gte_unr_table();  // 257 entries
uint32_t gte_divide(GTEState& s, uint16_t h, uint16_t sz3);

// Projection hooks (widescreen X, statistics, PGXP push, geometry-correction record).
// Takes X = IR1 * n and returns it rescaled as the widescreen knobs say.
int64_t gte_ws_project_x(int64_t x, uint16_t sz3);
void gte_projection_recorded(int64_t x, int64_t y, uint16_t sz3, uint32_t sxy2);
void gte_nclip_precise(const GTEState& s, int32_t mac0);

// Geometry-correction cell and state (shared with the tests).
struct GeomCell {
    int32_t x;
    int32_t y;
    uint32_t generation;
    uint32_t ambiguous;
};
constexpr int GEOM_DIM = 2048;
extern GeomCell* s_geom_cache;
extern uint32_t s_geom_generation;
extern int32_t s_speculative_depth;
void gte_geom_new_generation();

}  // namespace PSXVarnok::GTE

#endif
