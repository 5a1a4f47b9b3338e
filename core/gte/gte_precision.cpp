// Projection hooks of the GTE: widescreen X squash and dome expansion, depth statistics and
// probe, the geometry-correction cache, precise NCLIP winding and the precision entry points
// that PGXP and the overlay loader use.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/gte/gte.h"
#include "core/gte/gte_internal.h"
#include "gpu/pgxp.h"
#include "gpu/widescreen.h"

namespace PSXVarnok::GTE {

// Horizontal scale as a reduced fraction; equal terms mean no squash.
int32_t s_ws_xnum = 1, s_ws_xden = 1;
int32_t s_ws_suppress = 0;
int32_t s_ws_far_threshold = 900;
// The minimum starts at the largest int so the first sample replaces it; the reader reports 0
// while there are no samples.
int32_t s_ws_sz_min = 0x7FFFFFFF, s_ws_sz_max = 0, s_ws_sz_n = 0, s_ws_sz_far = 0;
int32_t s_ws_dome_on = 0;
int32_t s_ws_dome_num = 1, s_ws_dome_den = 1;
uint32_t s_ws_dome_call_sites[32];
int32_t s_ws_dome_call_sites_n = 0;
int32_t s_dome_probe_on = 0, s_dome_probe_thr = 4000;

// A count of 0 marks a free slot.
struct DomeProbe {
    uint32_t site;
    uint32_t count;
    uint32_t max_sz;
};
DomeProbe s_dome_probe[48];

int32_t s_geom_enabled = 0;
GeomCell* s_geom_cache = nullptr;
// Starts at 1 because zero-filled cells carry generation 0 and must not look recorded.
uint32_t s_geom_generation = 1;
uint32_t s_geom_lookups = 0, s_geom_hits = 0, s_geom_miss_unrec = 0, s_geom_miss_ambig = 0;

int32_t s_speculative_depth = 0;
// Remembers an invalidation requested during speculation, to be carried out when the outermost
// level ends.
bool s_speculative_timeline_invalidated = false;

int32_t s_nclip_last_native = 0;
bool s_nclip_last_precise_valid = false;
int8_t s_nclip_last_precise_sign = 0;
uint64_t s_nclip_precise_hits = 0, s_nclip_fallbacks = 0, s_nclip_disagreements = 0;

namespace {

// Every projection files under one fixed call-site key: the GTE is not told the guest site.
constexpr uint32_t kDomeSiteKey = 0x1FFFFFF8u;
// All samples share this key, so they collect in a single record.
constexpr uint32_t kProbeKey = 0;

// Also gathers the depth statistics, which therefore cover only projections whose depth was tested
// here. Replay leaves them untouched.
bool far_test(uint16_t sz3) {
    const bool far = sz3 >= s_ws_far_threshold;
    if (!s_gte_replay_sandbox) {
        if (sz3 < s_ws_sz_min) s_ws_sz_min = sz3;
        if (sz3 > s_ws_sz_max) s_ws_sz_max = sz3;
        ++s_ws_sz_n;
        if (far) ++s_ws_sz_far;
    }
    return far;
}

// x is IR1 * n, below 2^32 in magnitude, and num is below 2^31, so the product fits in 64 bits.
int64_t apply_ratio(int64_t x, int32_t num, int32_t den) { return x * num / den; }

int64_t dome_rule(int64_t x, uint16_t sz3) {
    // far_test comes last on purpose: while the dome is off, it is not reached and counts no
    // sample.
    if (s_ws_dome_on && s_ws_dome_num != s_ws_dome_den && !gpu_ws_present_native_43() && far_test(sz3))
        return apply_ratio(x, s_ws_dome_num, s_ws_dome_den);
    return x;
}

// Picks one scaling per vertex. A listed site key sends it to the dome rule without any squash;
// otherwise suppress exempts far vertices from the squash, and near ones are still squashed.
// Without a squash, the dome rule decides.
int64_t widescreen_x(int64_t x, uint16_t sz3) {
    const bool squash = s_ws_xnum != s_ws_xden && !gpu_ws_present_native_43();
    for (int32_t i = 0; i < s_ws_dome_call_sites_n; ++i)
        if (s_ws_dome_call_sites[i] == kDomeSiteKey) return dome_rule(x, sz3);
    if (s_ws_suppress && squash) {
        if (far_test(sz3)) return dome_rule(x, sz3);
        return apply_ratio(x, s_ws_xnum, s_ws_xden);
    }
    if (squash) return apply_ratio(x, s_ws_xnum, s_ws_xden);
    return dome_rule(x, sz3);
}

void depth_probe(uint16_t sz3) {
    DomeProbe* rec = nullptr;
    for (DomeProbe& p : s_dome_probe)
        if (p.count != 0 && p.site == kProbeKey) {
            rec = &p;
            break;
        }
    // No record yet, so take the first free slot; with none left the sample is dropped.
    if (!rec)
        for (DomeProbe& p : s_dome_probe)
            if (p.count == 0) {
                rec = &p;
                break;
            }
    if (!rec) return;
    rec->site = kProbeKey;
    ++rec->count;
    if (sz3 > rec->max_sz) rec->max_sz = sz3;
}

// Limits the position to -4096.0 up to just under 4096.0 in 16.16.
int32_t clamp_precise(int64_t v) {
    if (v < -0x10000000) return -0x10000000;
    if (v > 0x0FFFFFFF) return 0x0FFFFFFF;
    return static_cast<int32_t>(v);
}

// Callers must have checked that both coordinates lie in -1024..1023, which maps to rows and
// columns 0..2047. There is no check here.
inline GeomCell& geom_cell(int32_t sx, int32_t sy) {
    return s_geom_cache[static_cast<size_t>(sy + 1024) * GEOM_DIM + static_cast<size_t>(sx + 1024)];
}

// PGXP data is dropped at once, but the geometry cache keeps its generation until speculation
// ends.
void timeline_invalidate() {
    pgxp_invalidate_all();
    if (s_speculative_depth > 0)
        s_speculative_timeline_invalidated = true;
    else
        gte_geom_new_generation();
}

}  // namespace

int64_t gte_ws_project_x(int64_t x, uint16_t sz3) {
    x = widescreen_x(x, sz3);
    if (s_dome_probe_on && !s_gte_replay_sandbox && sz3 >= s_dome_probe_thr) depth_probe(sz3);
    return x;
}

void gte_projection_recorded(int64_t x, int64_t y, uint16_t sz3, uint32_t sxy2) {
    if (s_gte_replay_sandbox) return;
    pgxp_gte_push_sxy(clamp_precise(x), clamp_precise(y), sz3, sxy2);
    if (!s_geom_enabled || !s_geom_cache || s_speculative_depth > 0) return;
    const int32_t sx = static_cast<int16_t>(sxy2 & 0xFFFFu);
    const int32_t sy = static_cast<int16_t>(sxy2 >> 16);
    // Clamped coordinates land on -1024 or 1023, where many different positions meet. Those border
    // cells are left unrecorded.
    if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022) return;
    GeomCell& cell = geom_cell(sx, sy);
    const int32_t cx = static_cast<int32_t>(static_cast<uint32_t>(x));
    const int32_t cy = static_cast<int32_t>(static_cast<uint32_t>(y));
    // The first position in a generation claims the cell. A different one on the same pixel marks
    // it ambiguous until the next generation, while an identical repeat changes nothing.
    if (cell.generation != s_geom_generation) {
        cell = GeomCell{cx, cy, s_geom_generation, 0};
    } else if (cell.x != cx || cell.y != cy) {
        cell.ambiguous = 1;
    }
}

void gte_nclip_precise(const GTEState& s, int32_t mac0) {
    // Stored before the early return, so that gte_nclip_precise_bltz cannot pair this result with
    // the sign of an earlier triangle.
    s_nclip_last_native = mac0;
    s_nclip_last_precise_valid = false;
    if (gpu_ws_precise_nclip_enabled() != 1 || s_gte_replay_sandbox || s_speculative_depth > 0) return;
    int32_t px[3], py[3];
    for (int i = 0; i < 3; ++i) {
        // The integer word is rebuilt so PGXP can check that its precise entry still belongs to
        // this vertex. One failure among the three drops the whole triangle to the native result.
        const uint32_t raw = static_cast<uint16_t>(s.SXY[i].X) |
                             (static_cast<uint32_t>(static_cast<uint16_t>(s.SXY[i].Y)) << 16);
        if (!pgxp_get_gte_sxy_checked(i, raw, 1, &px[i], &py[i])) {
            ++s_nclip_fallbacks;
            return;
        }
    }
    ++s_nclip_precise_hits;
    // 128-bit products: the precise positions are arbitrary 32-bit values.
    const __int128 w = static_cast<__int128>(int64_t{px[1]} - px[0]) * (int64_t{py[2]} - py[0]) -
                       static_cast<__int128>(int64_t{px[2]} - px[0]) * (int64_t{py[1]} - py[0]);
    // w uses the same orientation as MAC0, so the signs compare directly. A native 0 against a
    // non-zero w counts as a disagreement; w = 0 does not.
    s_nclip_last_precise_sign = w > 0 ? 1 : (w < 0 ? -1 : 0);
    s_nclip_last_precise_valid = true;
    if ((w > 0 && mac0 <= 0) || (w < 0 && mac0 >= 0)) ++s_nclip_disagreements;
}

// Raising the number makes every recorded cell stale without touching the array. On wrap-around
// the cells are cleared and 0 is skipped, or old cells could match again.
void gte_geom_new_generation() {
    const uint32_t old = s_geom_generation++;
    if (old == 0xFFFFFFFFu) {
        if (s_geom_cache) std::memset(s_geom_cache, 0, sizeof(GeomCell) * GEOM_DIM * GEOM_DIM);
        s_geom_generation = 1;
    }
}

}  // namespace PSXVarnok::GTE

using namespace PSXVarnok::GTE;


extern "C" {

// Precise positions recorded before the load belong to another timeline, so they are discarded
// once the registers are in order.
void gte_canonicalize_cpu_state(CPUState* ctx) {
    gte_cpu_canonicalize_backing(ctx);
    timeline_invalidate();
}

void gte_set_display_aspect(int32_t num, int32_t den) {
    // Resetting first means a rejected ratio leaves the squash off rather than keeping the
    // previous one.
    s_ws_xnum = s_ws_xden = 1;
    if (num <= 0 || den <= 0) return;
    // In 64 bits: 4*den and 3*num overflow 32 bits for large inputs.
    const int64_t a = int64_t{4} * den, b = int64_t{3} * num;
    // Euclid's algorithm; x ends as the common divisor. For 16:9, a = 36 and b = 48 share 12,
    // giving a squash of 3/4.
    int64_t x = a, y = b;
    while (y != 0) {
        const int64_t t = x % y;
        x = y;
        y = t;
    }
    // A ratio that does not fit stays 1:1 rather than wrapping to a zero divisor.
    if (a / x > INT32_MAX || b / x > INT32_MAX) return;
    s_ws_xnum = static_cast<int32_t>(a / x);
    s_ws_xden = static_cast<int32_t>(b / x);
}

int32_t gte_ws_set_suppress(int32_t flag) {
    s_ws_suppress = flag != 0 ? 1 : 0;
    return s_ws_suppress;
}

void gte_ws_set_far_threshold(int32_t threshold) { s_ws_far_threshold = threshold; }
int32_t gte_ws_get_far_threshold(void) { return s_ws_far_threshold; }

void gte_ws_get_sz_stats(int32_t* min, int32_t* max, int32_t* n, int32_t* far_count) {
    if (min) *min = s_ws_sz_n == 0 ? 0 : s_ws_sz_min;
    if (max) *max = s_ws_sz_max;
    if (n) *n = s_ws_sz_n;
    if (far_count) *far_count = s_ws_sz_far;
    s_ws_sz_min = 0x7FFFFFFF;
    s_ws_sz_max = s_ws_sz_n = s_ws_sz_far = 0;
}

void gte_ws_set_dome_expand(int32_t flag, int32_t a, int32_t b) {
    s_ws_dome_on = flag != 0 ? 1 : 0;
    s_ws_dome_num = s_ws_dome_den = 1;
    const int64_t num = int64_t{3} * a, den = int64_t{4} * b;
    // 3*a beyond 32 bits would wrap: such a ratio stays 1:1.
    if (a > 0 && b > 0 && den < num && num <= INT32_MAX) {
        s_ws_dome_num = static_cast<int32_t>(num);
        s_ws_dome_den = static_cast<int32_t>(den);
    }
}

void gte_ws_configure_dome_sites(const uint32_t* sites, int32_t count) {
    // The list is cut to the 32 entries the array holds; a null pointer or a negative count
    // empties it.
    int32_t n = count < 0 ? 0 : (count > 32 ? 32 : count);
    if (!sites) n = 0;
    for (int32_t i = 0; i < n; ++i) s_ws_dome_call_sites[i] = sites[i] & 0x1FFFFFFFu;
    s_ws_dome_call_sites_n = n;
}

void gte_dome_probe(int32_t flag, int32_t threshold) {
    s_dome_probe_on = flag != 0 ? 1 : 0;
    // A threshold of 0 or less keeps the current one. Records are cleared on enabling only, so
    // they can still be dumped after the probe is switched off.
    if (threshold > 0) s_dome_probe_thr = threshold;
    if (s_dome_probe_on) std::memset(s_dome_probe, 0, sizeof s_dome_probe);
}

int32_t gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* max_sz, int32_t capacity) {
    int32_t written = 0;
    for (const DomeProbe& p : s_dome_probe) {
        if (written >= capacity) break;
        if (p.count == 0) continue;
        if (sites) sites[written] = p.site;
        if (counts) counts[written] = p.count;
        if (max_sz) max_sz[written] = p.max_sz;
        ++written;
    }
    return written;
}

void gte_geometry_correction_set(int32_t flag) {
    s_geom_enabled = flag != 0 ? 1 : 0;
    s_geom_lookups = s_geom_hits = s_geom_miss_unrec = s_geom_miss_ambig = 0;
    // The cache takes 2048 * 2048 cells of 16 bytes, 64 MiB, so it is allocated on first use and
    // then kept, even when switched off. If allocation fails, the feature stays off.
    if (s_geom_enabled && !s_geom_cache) {
        s_geom_cache = static_cast<GeomCell*>(std::calloc(size_t{GEOM_DIM} * GEOM_DIM, sizeof(GeomCell)));
        if (!s_geom_cache) s_geom_enabled = 0;
    }
    // Cells from before the switch must not answer later lookups.
    gte_geom_new_generation();
    gpu_pgxp_rederive_enable();
}

int32_t gte_geometry_correction_enabled(void) { return s_geom_enabled; }
int32_t gte_geometry_correction_hits(void) { return static_cast<int32_t>(s_geom_hits); }

void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* miss_unrec, uint32_t* miss_ambig) {
    if (lookups) *lookups = s_geom_lookups;
    if (hits) *hits = s_geom_hits;
    if (miss_unrec) *miss_unrec = s_geom_miss_unrec;
    if (miss_ambig) *miss_ambig = s_geom_miss_ambig;
}

int32_t gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y) {
    const int32_t sx = static_cast<int16_t>(sxy & 0xFFFFu);
    const int32_t sy = static_cast<int16_t>(sxy >> 16);
    if (!s_geom_cache || !s_geom_enabled || s_speculative_depth > 0) return 0;
    if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return 0;
    // Counted only after the state and range checks, so lookups equals hits plus both kinds of
    // miss. On a miss x and y are left unwritten.
    ++s_geom_lookups;
    const GeomCell& cell = geom_cell(sx, sy);
    if (cell.generation != s_geom_generation) {
        ++s_geom_miss_unrec;
        return 0;
    }
    if (cell.ambiguous) {
        ++s_geom_miss_ambig;
        return 0;
    }
    if (x) *x = cell.x;
    if (y) *y = cell.y;
    ++s_geom_hits;
    return 1;
}

void gte_precision_store_word(uint32_t address, uint32_t reg) {
    // Registers 12..15 are SXY0, SXY1, SXY2 and SXYP, the ones that hold screen positions.
    if (reg >= 12 && reg <= 15 && !s_gte_replay_sandbox) pgxp_store_gte_reg(address, reg);
}

int32_t gte_precision_load_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y, uint16_t* w) {
    if (s_speculative_depth > 0) return 0;
    return pgxp_load_precise_word(address, raw, x, y, w);
}

void gte_precision_invalidate_word(uint32_t) {}

void gte_precision_tracking_set(int32_t on) { pgxp_set_enabled(on); }

void gte_precision_timeline_invalidate(void) { timeline_invalidate(); }

void gte_precision_speculative_begin(void) {
    // Only the outermost begin clears the pending flag; a nested one must not lose an invalidation
    // already noted.
    if (s_speculative_depth++ == 0) s_speculative_timeline_invalidated = false;
    pgxp_suppress_begin();
}

void gte_precision_speculative_end(void) {
    // An end without a matching begin is ignored, which keeps the depth from going negative.
    if (s_speculative_depth == 0) return;
    pgxp_suppress_end();
    if (--s_speculative_depth == 0 && s_speculative_timeline_invalidated) {
        gte_geom_new_generation();
        s_speculative_timeline_invalidated = false;
    }
}

// Stands in for a sign test on MAC0. The precise sign applies only if v equals the last NCLIP
// result: a native 0 with precise sign -1 returns 1, where the plain test returns 0.
int gte_nclip_precise_bltz(uint32_t v) {
    const int32_t sv = static_cast<int32_t>(v);
    if (s_nclip_last_precise_valid && sv == s_nclip_last_native) return s_nclip_last_precise_sign == -1;
    return sv < 0;
}

void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
    if (hits) *hits = s_nclip_precise_hits;
    if (fallbacks) *fallbacks = s_nclip_fallbacks;
    if (disagreements) *disagreements = s_nclip_disagreements;
}

uint64_t gte_rtp_ring_total(void) { return 0; }
uint64_t gte_latch_total(void) { return 0; }
uint64_t gte_intpl_ring_total(void) { return 0; }

namespace {
int empty_dump(char* out, int size) {
    // A zero-sized buffer has no room even for the terminator, so nothing is written to it.
    if (out && size != 0) out[0] = '\0';
    return 0;
}
}  // namespace

int gte_rtp_ring_dump_json(char* out, int size, int, int, int) { return empty_dump(out, size); }
int gte_intpl_ring_dump_json(char* out, int size, int, int, int, int) { return empty_dump(out, size); }
int gte_fstat_dump_json(char* out, int size, int) { return empty_dump(out, size); }
int gte_latch_dump_json(char* out, int size, int) { return empty_dump(out, size); }

}  // extern "C"
