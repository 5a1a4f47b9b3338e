// Widescreen knobs of the perspective transform, depth statistics and probe, the
// geometry-correction cache, speculative sections, the replay sandbox and precise NCLIP.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/gte/gte.h"
#include "core/gte/gte_internal.h"

namespace {

namespace G = PSXVarnok::GTE;

// Bit 19 is the sf bit, which shifts the MAC results right by 12. The translation enters the sum
// shifted left by 12, so with sf set TRX reaches IR1 unchanged; without it IR1 would be 4096 times
// larger or saturated.
constexpr uint32_t RTPS_SF = 0x01 | (1u << 19);

// The settings, statistics, probe records and geometry cache live outside CPUState, so they would
// carry over from test to test. The fixture brings them to a known start: a 4:3 display, which
// squashes nothing, a far threshold of 900, and suppression, dome rule, probe and cache off.
class GteProjection : public ::testing::Test {
protected:
    void SetUp() override {
        gte_set_display_aspect(4, 3);
        gte_ws_set_suppress(0);
        gte_ws_set_far_threshold(900);
        gte_ws_set_dome_expand(0, 0, 0);
        gte_ws_configure_dome_sites(nullptr, 0);
        gte_dome_probe(0, 4000);
        // Reading the statistics also clears them, so this call with null pointers is made for the
        // reset alone.
        gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
        gte_geometry_correction_set(0);
    }
    // Resetting again afterwards keeps a test's last settings from reaching tests outside this
    // fixture in the same process.
    void TearDown() override { SetUp(); }

    // RTPS with V0 = 0 and RT = 0: IR1 = TRX, IR2 = TRY, SZ3 = TRZ; with H = SZ3 the
    // quotient is 0x10000, so X = IR1 << 16 before the widescreen rules, plus OFX.
    CPUState project(int32_t ir1, int32_t ir2, uint16_t sz3, int32_t ofx = 0, int32_t ofy = 0, uint16_t h = 0) {
        CPUState ctx{};
        gte_write_ctrl(&ctx, 5, static_cast<uint32_t>(ir1));
        gte_write_ctrl(&ctx, 6, static_cast<uint32_t>(ir2));
        gte_write_ctrl(&ctx, 7, sz3);
        gte_write_ctrl(&ctx, 24, static_cast<uint32_t>(ofx));
        gte_write_ctrl(&ctx, 25, static_cast<uint32_t>(ofy));
        // An h of 0 selects H = SZ3 and so the 1:1 quotient. A caller that passes its own h gets a
        // different scale.
        gte_write_ctrl(&ctx, 26, h ? h : sz3);
        gte_execute(&ctx, RTPS_SF);
        return ctx;
    }
    // RTPS pushes its result into the screen FIFO, whose newest entry is data register 14 with X
    // in the low half. The cast restores the sign of a negative X.
    int32_t sx(int32_t ir1, uint16_t sz3) {
        CPUState c = project(ir1, 0, sz3);
        return static_cast<int16_t>(gte_read_data(&c, 14) & 0xFFFF);
    }
    // Packs a position the way SXY registers hold it. X must be masked, or a negative X would
    // overwrite Y: (-1, 0) becomes 0x0000FFFF.
    static uint32_t sxy(int32_t x, int32_t y) {
        return (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16);
    }
    struct Stats {
        int32_t min, max, n, far;
    };
    // Each call consumes the statistics, so a later call covers just the projections made since
    // this one.
    static Stats stats() {
        Stats s{};
        gte_ws_get_sz_stats(&s.min, &s.max, &s.n, &s.far);
        return s;
    }
};

TEST_F(GteProjection, DisplayAspectSetsTheSquash) {
    struct C {
        int32_t num, den, ir1, sx;
    };
    // The factor is 4*den : 3*num, the 4:3 shape relative to the display's. For 16:9 that is
    // 36:48, so IR1 = 4 lands on 3; for 21:9 it is 36:63, so 7 lands on 4. A zero or negative term
    // leaves X unsquashed.
    const C cases[] = {
        {16, 9, 4, 3},  // 3:4
        {21, 9, 7, 4},  // 4:7
        {4, 3, 7, 7},   // 1:1
        {0, 9, 7, 7},   {16, 0, 7, 7}, {-16, 9, 7, 7},
        {32, 9, 8, 3},  // 12:96 -> 3:8
    };
    for (const C& c : cases) {
        gte_set_display_aspect(c.num, c.den);
        EXPECT_EQ(sx(c.ir1, 1000), c.sx) << c.num << ":" << c.den;
    }
}

// The screen register drops the fraction, so the rounding is checked on the 16.16 X kept by the
// geometry cache. 1001 * 3 / 4 is 750.75, and both signs must lose the fraction toward zero;
// rounding down would turn -750.75 into -751.
TEST_F(GteProjection, SquashTruncatesTowardZero) {
    gte_geometry_correction_set(1);
    gte_set_display_aspect(16, 9);
    // H = 1 over SZ3 = 0xFFFF gives n = 1, so X = IR1 exactly.
    int32_t x = 0;
    project(-1001, 0, 0xFFFF, 0, 0, 1);
    // A 16.16 X of -750 lies just below zero, so its integer pixel is -1. The positive case below,
    // 750, falls in pixel 0.
    ASSERT_EQ(gte_geometry_correction_lookup(sxy(-1, 0), &x, nullptr), 1);
    EXPECT_EQ(x, -750);
    project(1001, 0, 0xFFFF, 0, 0, 1);
    ASSERT_EQ(gte_geometry_correction_lookup(sxy(0, 0), &x, nullptr), 1);
    EXPECT_EQ(x, 750);
}

TEST_F(GteProjection, SuppressKeepsFarVerticesUnsquashed) {
    // Any nonzero argument is expected back as the plain flag 1.
    EXPECT_EQ(gte_ws_set_suppress(5), 1);
    gte_set_display_aspect(16, 9);
    EXPECT_EQ(sx(4, 500), 3);   // near: squashed
    EXPECT_EQ(sx(4, 1000), 4);  // far: dome rule, dome off
    Stats s = stats();
    EXPECT_EQ(s.min, 500);
    EXPECT_EQ(s.max, 1000);
    EXPECT_EQ(s.n, 2);
    EXPECT_EQ(s.far, 1);

    // With the dome on, a far vertex is tested (and recorded) twice and expanded 48:36.
    gte_ws_set_dome_expand(1, 16, 9);
    EXPECT_EQ(sx(3, 1000), 4);
    s = stats();
    EXPECT_EQ(s.n, 2);
    EXPECT_EQ(s.far, 2);
    EXPECT_EQ(gte_ws_set_suppress(0), 0);
    EXPECT_EQ(sx(4, 1000), 3);  // squash without a far test
    // With suppression off again, the active squash takes the vertex without comparing its depth,
    // so no sample is added even though the dome rule is still on.
    EXPECT_EQ(stats().n, 0);
}

TEST_F(GteProjection, DomeRuleWhenTheSquashIsInactive) {
    gte_ws_set_dome_expand(1, 16, 9);  // 48:36
    EXPECT_EQ(sx(3, 1000), 4);
    EXPECT_EQ(sx(3, 899), 3);
    gte_ws_set_far_threshold(800);
    EXPECT_EQ(gte_ws_get_far_threshold(), 800);
    EXPECT_EQ(sx(3, 899), 4);
    gte_ws_set_dome_expand(0, 16, 9);
    EXPECT_EQ(sx(3, 1000), 3);
    // The three samples are the projections made while the dome was on: 1000, 899 and 899 again
    // under the lower threshold. The fourth ran with it off and was not tested.
    EXPECT_EQ(stats().n, 3);
    // 4:3 gives 1:1: the rule never applies and no far test is made.
    gte_ws_set_dome_expand(1, 4, 3);
    EXPECT_EQ(sx(3, 1000), 3);
    EXPECT_EQ(stats().n, 0);
}

TEST_F(GteProjection, DomeSitesTakeTheDomeRuleDirectly) {
    gte_set_display_aspect(16, 9);
    const uint32_t key = 0x9FFFFFF8u;  // masked to the projection's key 0x1FFFFFF8
    gte_ws_configure_dome_sites(&key, 1);
    // Depth 500 is below the far threshold and would normally be squashed from 4 to 3. The
    // matching site sends it to the dome rule instead, and as the dome is off X stays 4.
    EXPECT_EQ(sx(4, 500), 4);

    uint32_t sites[40] = {};
    sites[35] = key;
    gte_ws_configure_dome_sites(sites, 40);
    EXPECT_EQ(sx(4, 500), 3) << "entries past 32 are dropped";
    // Index 31 is the last entry that still counts, so the same key now matches.
    sites[31] = key;
    gte_ws_configure_dome_sites(sites, 40);
    EXPECT_EQ(sx(4, 500), 4);
    // A negative count acts as an empty list and removes the earlier sites.
    gte_ws_configure_dome_sites(sites, -1);
    EXPECT_EQ(sx(4, 500), 3);
}

TEST_F(GteProjection, DepthStatisticsReadAndReset) {
    Stats s = stats();
    EXPECT_EQ(s.min, 0) << "no samples: min reads 0";
    EXPECT_EQ(s.max, 0);
    EXPECT_EQ(s.n, 0);
    // Samples are taken only where a far test is made. At 4:3 the squash is inactive, so the dome
    // rule has to be on for these projections to count.
    gte_ws_set_dome_expand(1, 16, 9);
    sx(1, 1200);
    sx(1, 300);
    s = stats();
    EXPECT_EQ(s.min, 300);
    EXPECT_EQ(s.max, 1200);
    EXPECT_EQ(s.n, 2);
    EXPECT_EQ(s.far, 1);
    EXPECT_EQ(stats().n, 0);
}

TEST_F(GteProjection, DepthProbeFilesSamplesUnderOneRecord) {
    gte_dome_probe(1, 100);
    sx(1, 500);
    sx(1, 700);
    sx(1, 50);  // below the threshold
    // The arrays start at 9 so that a dump with capacity 0 can be seen to leave them untouched.
    uint32_t sites[4] = {9, 9, 9, 9}, counts[4] = {9, 9, 9, 9}, max_sz[4] = {9, 9, 9, 9};
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 0), 0);
    EXPECT_EQ(sites[0], 9u);
    ASSERT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 4), 1);
    EXPECT_EQ(sites[0], 0u);
    // 500 and 700 are counted and 50 is dropped, which gives a count of 2 and a maximum of 700.
    // Each projection uses a fresh zeroed context, so both samples share site 0.
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(max_sz[0], 700u);
    gte_dome_probe(0, 0);
    sx(1, 900);
    ASSERT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 4), 1);
    EXPECT_EQ(counts[0], 2u) << "probe off records nothing";
    gte_dome_probe(1, 0);
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 4), 0) << "switching on clears";
    sx(1, 150);
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 4), 1) << "threshold 0 kept 100";
}

TEST_F(GteProjection, GeometryCorrectionRecordsSubPixelPositions) {
    EXPECT_EQ(gte_geometry_correction_enabled(), 0);
    gte_geometry_correction_set(1);
    ASSERT_EQ(gte_geometry_correction_enabled(), 1);
    ASSERT_NE(G::s_geom_cache, nullptr);

    project(5, 6, 1000, 0x8000, 0x4000);
    int32_t x = 0, y = 0;
    ASSERT_EQ(gte_geometry_correction_lookup(sxy(5, 6), &x, &y), 1);
    // X is 5 << 16 plus the offset 0x8000, and Y is 6 << 16 plus 0x4000. The lookup key holds only
    // the integer part (5, 6); the cache gives back the fraction.
    EXPECT_EQ(x, 0x58000);
    EXPECT_EQ(y, 0x64000);
    EXPECT_EQ(gte_geometry_correction_hits(), 1);

    // Same integer position, same 16.16 position: still a hit. Another 16.16 X: ambiguous.
    project(5, 6, 1000, 0x8000, 0x4000);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(5, 6), nullptr, nullptr), 1);
    project(5, 6, 1000, 0x9000, 0x4000);
    // The new X is 0x59000 against the stored 0x58000. Both fall on pixel 5, so the cache cannot
    // tell which vertex is meant and refuses to answer.
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(5, 6), &x, &y), 0);

    // Clamped screen X is not recorded; its lookup counts and misses.
    project(0x500, 6, 1000);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(1023, 6), nullptr, nullptr), 0);
    // Outside -1024..1023: not counted at all.
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(2000, 6), nullptr, nullptr), 0);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(6, -1025), nullptr, nullptr), 0);

    uint32_t lookups = 0, hits = 0, unrec = 0, ambig = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    // Every counted lookup ends in one of three ways: two hits, one ambiguous cell and one
    // unrecorded cell make four. The two out-of-range lookups are left out.
    EXPECT_EQ(lookups, 4u);
    EXPECT_EQ(hits, 2u);
    EXPECT_EQ(ambig, 1u);
    EXPECT_EQ(unrec, 1u);
    gte_geometry_correction_stats(nullptr, nullptr, nullptr, nullptr);

    // Re-enabling starts a new generation and clears the counters.
    gte_geometry_correction_set(1);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(5, 6), nullptr, nullptr), 0);
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    EXPECT_EQ(lookups, 1u);
    EXPECT_EQ(unrec, 1u);

    // Disabled: the cache stays, nothing is recorded or looked up.
    gte_geometry_correction_set(0);
    EXPECT_NE(G::s_geom_cache, nullptr);
    project(7, 7, 1000);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(7, 7), nullptr, nullptr), 0);
    gte_geometry_correction_stats(&lookups, nullptr, nullptr, nullptr);
    EXPECT_EQ(lookups, 0u);
}

TEST_F(GteProjection, GenerationWrapZeroesTheCache) {
    gte_geometry_correction_set(1);
    // Set by hand to the last value so that a single invalidation makes the counter wrap.
    G::s_geom_generation = 0xFFFFFFFFu;
    project(3, 4, 1000);
    ASSERT_EQ(gte_geometry_correction_lookup(sxy(3, 4), nullptr, nullptr), 1);
    gte_precision_timeline_invalidate();
    // Generation 0 is the tag of an empty cell, so the counter restarts at 1. The cells must be
    // wiped too, or entries left from an earlier generation 1 would look current again.
    EXPECT_EQ(G::s_geom_generation, 1u);
    // Cells are stored row by row with both coordinates shifted by 1024, so that -1024 maps to
    // index 0. The point (3, 4) is at row 1028, column 1027.
    const G::GeomCell& cell = G::s_geom_cache[(4 + 1024) * G::GEOM_DIM + (3 + 1024)];
    EXPECT_EQ(cell.x, 0);
    EXPECT_EQ(cell.generation, 0u);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(3, 4), nullptr, nullptr), 0);
}

TEST_F(GteProjection, SpeculativeSectionsDeferTheNewGeneration) {
    gte_geometry_correction_set(1);
    project(3, 4, 1000);
    const uint32_t gen = G::s_geom_generation;

    gte_precision_speculative_end();  // depth 0: nothing
    EXPECT_EQ(G::s_geom_generation, gen);

    // Sections nest, and the two begins need two ends. An invalidation in between is only
    // remembered until the depth returns to zero.
    gte_precision_speculative_begin();
    gte_precision_speculative_begin();
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(3, 4), nullptr, nullptr), 0) << "closed while speculative";
    int32_t x = 0, y = 0;
    uint16_t w = 0;
    EXPECT_EQ(gte_precision_load_word(0x80001000u, sxy(3, 4), &x, &y, &w), 0);
    project(8, 8, 1000);  // not recorded inside a section
    gte_precision_timeline_invalidate();
    EXPECT_EQ(G::s_geom_generation, gen);
    gte_precision_speculative_end();
    EXPECT_EQ(G::s_geom_generation, gen) << "only the outermost end applies it";
    gte_precision_speculative_end();
    EXPECT_EQ(G::s_geom_generation, gen + 1);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(8, 8), nullptr, nullptr), 0);

    uint32_t lookups = 0;
    gte_geometry_correction_stats(&lookups, nullptr, nullptr, nullptr);
    EXPECT_EQ(lookups, 1u) << "lookups inside the section are not counted";

    // A section without an invalidation leaves the generation alone.
    gte_precision_speculative_begin();
    gte_precision_speculative_end();
    EXPECT_EQ(G::s_geom_generation, gen + 1);
}

TEST_F(GteProjection, ReplaySandboxHasNoSideEffects) {
    gte_geometry_correction_set(1);
    gte_ws_set_dome_expand(1, 16, 9);
    gte_dome_probe(1, 100);
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    // The sandbox does not nest: a second begin is refused with 0, and one end is enough to leave
    // it.
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);
    EXPECT_EQ(sx(3, 1000), 4) << "the arithmetic is unchanged";
    gte_replay_side_effects_end();
    // The dome rule moved X from 3 to 4, so (4, 0) is the cell that would have been filled.
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(4, 0), nullptr, nullptr), 0);
    EXPECT_EQ(stats().n, 0);
    uint32_t site = 0;
    EXPECT_EQ(gte_dome_probe_dump(&site, nullptr, nullptr, 1), 0);
    gte_replay_side_effects_end();  // not inside: nothing
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    gte_replay_side_effects_end();

    // The same projection outside the sandbox does leave its traces, which shows that the zeros
    // above came from the sandbox and not from the setup.
    sx(3, 1000);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(4, 0), nullptr, nullptr), 1);
    EXPECT_EQ(stats().n, 1);
}

TEST_F(GteProjection, StateLoadStartsANewGeneration) {
    gte_geometry_correction_set(1);
    project(3, 4, 1000);
    CPUState ctx{};
    gte_canonicalize_cpu_state(&ctx);
    // The cache is shared rather than tied to a CPUState, so canonicalizing an unrelated context
    // also drops the positions recorded earlier.
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(3, 4), nullptr, nullptr), 0);
}

TEST(GtePreciseNclip, WithoutPreciseWindingTheSignOfVDecides) {
    uint64_t hits = 1, fallbacks = 1, disagreements = 1;
    // The counters accumulate over the whole process, so they are read first and compared
    // afterwards instead of being expected to be zero.
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    CPUState ctx{};
    gte_write_data(&ctx, 13, 10u << 16);
    gte_write_data(&ctx, 14, 10);
    gte_execute(&ctx, 0x06);
    const uint32_t mac0 = gte_read_data(&ctx, 24);
    // The points are (0, 0), (0, 10) and (10, 0). The only nonzero product is SX2 * SY1, which is
    // subtracted, giving -100.
    EXPECT_EQ(static_cast<int32_t>(mac0), -100);
    uint64_t h2 = 0, f2 = 0, d2 = 0;
    gte_nclip_precise_stats(&h2, &f2, &d2);
    EXPECT_EQ(h2, hits);
    EXPECT_EQ(f2, fallbacks);
    EXPECT_EQ(d2, disagreements);
    gte_nclip_precise_stats(nullptr, nullptr, nullptr);
    EXPECT_EQ(gte_nclip_precise_bltz(mac0), 1);
    EXPECT_EQ(gte_nclip_precise_bltz(0x80000000u), 1);
    EXPECT_EQ(gte_nclip_precise_bltz(0), 0);
    EXPECT_EQ(gte_nclip_precise_bltz(5), 0);
}

TEST(GteDebugRings, RecordingIsCompiledOut) {
    EXPECT_EQ(gte_rtp_ring_total(), 0u);
    EXPECT_EQ(gte_latch_total(), 0u);
    EXPECT_EQ(gte_intpl_ring_total(), 0u);
    EXPECT_EQ(gte_get_exec_count(), 0u);
    char buf[8];
    // The filler shows that an empty result still writes its terminator, and further down that a
    // size of 0 leaves the buffer alone.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(gte_rtp_ring_dump_json(buf, sizeof buf, 64, 1, -1), 0);
    EXPECT_STREQ(buf, "");
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(gte_intpl_ring_dump_json(buf, sizeof buf, 64, 1, -1, 0), 0);
    EXPECT_STREQ(buf, "");
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(gte_fstat_dump_json(buf, 0, 120), 0);
    EXPECT_EQ(buf[0], 'x') << "size 0 writes nothing";
    EXPECT_EQ(gte_latch_dump_json(nullptr, 100, 64), 0);
    EXPECT_EQ(gte_latch_dump_json(buf, sizeof buf, 64), 0);
    EXPECT_STREQ(buf, "");
}

}  // namespace
