// Precise-geometry tracking is not built yet: the switches are stored, tracking never becomes
// active, the hooks do nothing and vertex lookups go to the GTE's geometry correction or fall
// back to the integer position.
#include "gpu/pgxp.h"

#include "core/gte.h"

namespace {
// Keeps the switches, the suppress depth and the tolerance in file statics, and picks a vertex
// position for the GPU. A lookup asks the GTE for a corrected position, checks it against the
// integer one the caller passes, and hands back whichever wins in 16.16. Of the settings, only the
// tolerance affects that choice. The counters grow from program start and are not cleared here.
int32_t s_enabled = 0;
int32_t s_cpu_mode = 0;
uint32_t s_suppress_depth = 0;
float s_tolerance = 0.5f;
// lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject, tolerance_reject,
// w_valid, produced, swc2_stores
uint64_t s_stats[10];
// Indices into s_stats in the order listed above it; the last three slots have no index and stay
// zero.
enum { ST_LOOKUPS, ST_DATAFLOW, ST_FALLBACK, ST_NATIVE, ST_MISMATCH, ST_TRUNC, ST_TOLERANCE };
}  // namespace

extern "C" {

void pgxp_set_enabled(int32_t on) { s_enabled = on != 0; }
int32_t pgxp_enabled(void) { return s_enabled; }
void pgxp_invalidate_all(void) {}
void pgxp_suppress_begin(void) { s_suppress_depth++; }
int32_t pgxp_suppress_end(void) {
    // An end without a begin is ignored, so the unsigned depth cannot wrap.
    if (s_suppress_depth == 0) return 0;
    s_suppress_depth--;
    // Two begins and one end return 1, the levels still open; closing the last level returns the
    // enabled flag instead.
    return s_suppress_depth ? (int32_t)s_suppress_depth : s_enabled;
}
void pgxp_set_cpu_mode(int32_t flag) { s_cpu_mode = flag != 0; }
int32_t pgxp_cpu_mode(void) { return s_cpu_mode; }
void pgxp_set_tolerance(float tolerance) { s_tolerance = tolerance; }
float pgxp_tolerance(void) { return s_tolerance; }
void pgxp_get_stats(uint64_t out[10]) {
    if (!out) return;
    for (int i = 0; i < 10; ++i) out[i] = s_stats[i];
}

void pgxp_gte_push_sxy(int32_t, int32_t, int32_t, uint32_t) {}
int32_t pgxp_get_gte_sxy(int32_t, int32_t*, int32_t*) { return 0; }
int32_t pgxp_get_gte_sxy_checked(int32_t, uint32_t, int32_t, int32_t*, int32_t*) { return 0; }
void pgxp_gte_reg_written(uint32_t, uint32_t) {}
void pgxp_store_gte_reg(uint32_t, uint32_t) {}
int32_t pgxp_load_precise_word(uint32_t, uint32_t, int32_t*, int32_t*, uint16_t*) { return 0; }

int32_t pgxp_get_precise_vertex(uint32_t address, uint32_t raw, int32_t sx, int32_t sy,
                                int32_t* x, int32_t* y, uint16_t* w) {
    (void)address;  // no memory shadows yet
    s_stats[ST_LOOKUPS]++;
    int32_t px = 0, py = 0;
    bool ok = gte_geometry_correction_lookup(raw, &px, &py) != 0;
    // The shift rounds down, also below zero: -2.75 is stored as -180224 and gives -3, so it
    // matches sx = -3.
    if (ok && ((px >> 16) != sx || (py >> 16) != sy)) {
        s_stats[ST_TRUNC]++;
        ok = false;
    } else if (ok && s_tolerance >= 0.0f) {
        // The check above leaves a fraction from 0 to just under 1, so no absolute value is
        // needed. 10.75 against 10 gives 0.75, which exceeds the default 0.5 and is rejected. A
        // negative tolerance skips this test.
        float fx = (float)((int64_t)px - (int64_t)sx * 65536) / 65536.0f;
        float fy = (float)((int64_t)py - (int64_t)sy * 65536) / 65536.0f;
        if (fx > s_tolerance || fy > s_tolerance) {
            s_stats[ST_TOLERANCE]++;
            ok = false;
        }
    }
    if (!ok) {
        s_stats[ST_NATIVE]++;
        // Shifted as unsigned because left-shifting a negative int is undefined before C++20; -3
        // becomes 0xFFFD0000.
        if (x) *x = (int32_t)((uint32_t)sx << 16);
        if (y) *y = (int32_t)((uint32_t)sy << 16);
        if (w) *w = 0;
        return 0;
    }
    s_stats[ST_FALLBACK]++;
    if (x) *x = px;
    if (y) *y = py;
    if (w) *w = 0;
    return 1;
}

void psx_pgxp_load(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_store(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_cop2(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_alu(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t) {}

}  // extern "C"
