// The host vsync query against the routine it replaces: the same routine assembled into RAM and
// run by the interpreter must end with the same registers, stack words, pc and cycle count.
// The site lists keep what was added for the life of the process: the cases that add sites run
// in processes of their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/timing/vsync_query.h"
#include "support/dispatch_machine.h"
#include "support/interp_asm.h"
#include "support/own_process.h"
#include "cdrom/cdrom.h"
#include "support/cdrom_port_harness.h"
#include "support/cdrom_test_disc.h"
#include "support/core_bus_bios.h"

namespace {

using namespace interp_asm;
using dispatch_test::peek;
using dispatch_test::poke;

constexpr uint32_t F = 0x80016E70u, COUNTER = 0x80025ED8u, GPUSTAT_PTR = 0x80024DA0u, T1_PTR = 0x80024DA4u,
                   T1_CACHE = 0x80024DA8u, RET = 0x80100000u;
constexpr uint32_t V0 = 2, V1 = 3, A0 = 4, S0 = 16, S1 = 17, SP = 29, RA = 31;

// The a0 = -1 path of the game's routine.
void assemble_routine()
{
    const uint32_t code[] = {
        lui(V0, 0x8002),     lw(V0, 0x4DA0, V0), lui(V1, 0x8002),    lw(V1, 0x4DA4, V1),  // f+0x00
        addiu(SP, SP, -32),  sw(RA, 24, SP),     sw(S1, 20, SP),     sw(S0, 16, SP),      // f+0x10
        lw(S0, 0, V0),       lw(V0, 0, V1),      lui(V1, 0x8002),    lw(V1, 0x4DA8, V1),  // f+0x20
        NOP,                 subu(V0, V0, V1),   bgez(A0, 0x30),     andi(S1, V0, 0xFFFF), // f+0x30
        lui(V0, 0x8002),     lw(V0, 0x5ED8, V0), j(F + 0x130),       NOP,                 // f+0x40
    };
    for (uint32_t i = 0; i < sizeof code / 4; ++i) poke(F + 4 * i, code[i]);
    const uint32_t tail[] = {lw(RA, 24, SP), lw(S1, 20, SP), lw(S0, 16, SP), addiu(SP, SP, 32), jr(RA), NOP};
    for (uint32_t i = 0; i < sizeof tail / 4; ++i) poke(F + 0x130 + 4 * i, tail[i]);
}

struct CallResult {
    CPUState c;
    uint64_t cycles;
    uint32_t stack[3];
};

class VsyncQuery : public ::testing::Test {
protected:
    CPUState c{};
    void SetUp() override { prepare(&c); }
    static void prepare(CPUState* c)
    {
        dispatch_test::reset(c);
        psx_vsync_query_hle_set_enabled(1);
        poke(GPUSTAT_PTR, 0x1F801814u);
        poke(T1_PTR, 0x1F801110u);
        poke(T1_CACHE, 0x00001234u);
        poke(COUNTER, 77);
        c->gpr[A0] = 0xFFFFFFFFu;
        c->gpr[SP] = 0x801FFF00u;
        c->gpr[RA] = RET;
        c->gpr[S0] = 0x5050u;
        c->gpr[S1] = 0x5151u;
    }
    static CallResult finish(const CPUState& c, uint64_t start)
    {
        CallResult r{c, psx_get_cycle_count() - start, {peek(0x801FFEE0u + 24), peek(0x801FFEE0u + 20), peek(0x801FFEE0u + 16)}};
        return r;
    }
    static uint64_t stat(const char* key)
    {
        char buf[1024];
        psx_vsync_query_hle_stats_json(buf, sizeof buf);
        const std::string s(buf), k = std::string("\"") + key + "\":";
        const size_t at = s.find(k);
        return at == std::string::npos ? ~0ull : std::stoull(s.substr(at + k.size()));
    }
};

TEST_F(VsyncQuery, MatchesTheInterpretedRoutine)
{
    assemble_routine();
    psx_cyc_batch_flush();
    uint64_t start = psx_get_cycle_count();
    ASSERT_EQ(psx_vsync_query_hle_enter(&c, F, COUNTER, GPUSTAT_PTR, T1_PTR, T1_CACHE), 1);
    psx_cyc_batch_flush();
    const CallResult hle = finish(c, start);

    CPUState ic{};
    prepare(&ic);
    assemble_routine();
    dirty_ram_mark_executable_range(F & 0x1FFFFFu, 0x200);
    psx_cyc_batch_flush();
    start = psx_get_cycle_count();
    ASSERT_EQ(dirty_ram_dispatch(&ic, F, RET), 1);
    psx_cyc_batch_flush();
    const CallResult interp = finish(ic, start);

    EXPECT_EQ(hle.c.pc, RET);
    EXPECT_EQ(interp.c.pc, RET);
    EXPECT_EQ(hle.c.gpr[V0], 77u);
    EXPECT_EQ(hle.c.gpr[V1], 0x1234u);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(hle.c.gpr[r], interp.c.gpr[r]) << "r" << r;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hle.stack[i], interp.stack[i]) << "stack word " << i;
    EXPECT_EQ(hle.stack[0], RET);
    EXPECT_EQ(hle.stack[1], 0x5151u);
    EXPECT_EQ(hle.stack[2], 0x5050u);
    EXPECT_EQ(hle.cycles, interp.cycles) << "one cycle model for both";
    EXPECT_GT(hle.cycles, 28u) << "at least one cycle per instruction";
}

TEST_F(VsyncQuery, FallsBackWhenItCannotReplaceTheCall)
{
    const uint64_t mode = stat("fallback_mode"), layout = stat("fallback_layout");
    c.gpr[A0] = 0;
    EXPECT_EQ(psx_vsync_query_hle_enter(&c, F, COUNTER, GPUSTAT_PTR, T1_PTR, T1_CACHE), 0);
    c.gpr[A0] = 1;
    EXPECT_EQ(psx_vsync_query_hle_enter(&c, F, COUNTER, GPUSTAT_PTR, T1_PTR, T1_CACHE), 0);
    EXPECT_EQ(stat("fallback_mode") - mode, 2u);

    c.gpr[A0] = 0xFFFFFFFFu;
    poke(GPUSTAT_PTR, 0x1F801810u);
    EXPECT_EQ(psx_vsync_query_hle_enter(&c, F, COUNTER, GPUSTAT_PTR, T1_PTR, T1_CACHE), 0);
    poke(GPUSTAT_PTR, 0x1F801814u);
    poke(T1_PTR, 0x1F801100u);
    EXPECT_EQ(psx_vsync_query_hle_enter(&c, F, COUNTER, GPUSTAT_PTR, T1_PTR, T1_CACHE), 0);
    EXPECT_EQ(stat("fallback_layout") - layout, 2u);
    EXPECT_EQ(c.gpr[SP], 0x801FFF00u) << "a fallback touches nothing";
    EXPECT_EQ(c.pc, 0u);

    poke(T1_PTR, 0x1F801110u);
    EXPECT_EQ(psx_vsync_query_hle_set_enabled(0), 0);
    EXPECT_EQ(psx_vsync_query_hle_enter(&c, F, COUNTER, GPUSTAT_PTR, T1_PTR, T1_CACHE), 0);
    EXPECT_EQ(psx_vsync_query_hle_set_enabled(7), 1);
    EXPECT_EQ(psx_vsync_query_hle_enter(&c, F, COUNTER, GPUSTAT_PTR, T1_PTR, T1_CACHE), 1);
}

TEST_F(VsyncQuery, NoLoadMeansNoTimeSkip)
{
    test_files::run_in_own_process([&] {
        psx_vsync_query_hle_add_event_horizon_site(RET);
        psx_vsync_query_hle_set_horizon_any(1);
        uint64_t hits0 = 0, cyc0 = 0, hits1 = 0, cyc1 = 0;
        psx_vsync_query_hle_horizon_totals(&hits0, &cyc0);
        ASSERT_EQ(psx_vsync_query_hle_enter(&c, F, COUNTER, GPUSTAT_PTR, T1_PTR, T1_CACHE), 1);
        psx_vsync_query_hle_horizon_totals(&hits1, nullptr);
        psx_vsync_query_hle_horizon_totals(nullptr, &cyc1);
        EXPECT_EQ(hits1, hits0);
        EXPECT_EQ(cyc1, cyc0);
        psx_vsync_query_hle_set_horizon_any(0);
    });
}

// While the drive reads, a call from a registered site first moves guest time to the next event
// (or, when that is at most 64 cycles away, to the drive's next interrupt).
TEST_F(VsyncQuery, SiteCallDuringALoadSkipsToTheNextEvent)
{
    test_files::run_in_own_process([&] {
        const auto dir = core_bus_test::make_temp_dir("vsync_cd");
        const auto cue = cdrom_test::write_cue_disc(dir, "disc", {cdrom_test::data_track(600)});
        {
            cdrom_test::PortHarness h(cue.c_str());
            prepare(&c);
            h.command(0x02, {0x00, 0x02, 0x10});  // Setloc 00:02:10
            h.run(6000);
            h.ack();
            h.command(0x06);  // ReadN
            h.run(6000);
            h.ack();
            ASSERT_TRUE(cdrom_load_in_progress());
            c.write32(0x1F801074u, 0x5);  // I_MASK: VBLANK and CD-ROM

            CPUState snap{};
            // Every measured call starts from the same context (its absorb counters shape the cost).
            auto call_cost = [&] {
                c = snap;
                psx_cyc_batch_flush();
                const uint64_t t0 = psx_get_cycle_count();
                EXPECT_EQ(psx_vsync_query_hle_enter(&c, F, COUNTER, GPUSTAT_PTR, T1_PTR, T1_CACHE), 1);
                psx_cyc_batch_flush();
                return psx_get_cycle_count() - t0;
            };
            psx_vsync_query_hle_set_horizon_enabled(0);
            snap = c;
            call_cost();
            const uint64_t plain = call_cost();
            psx_vsync_query_hle_set_horizon_enabled(1);

            psx_vsync_query_hle_add_event_horizon_site(RET);
            uint64_t hits0 = 0, cyc0 = 0;
            psx_vsync_query_hle_horizon_totals(&hits0, &cyc0);
            psx_cyc_batch_flush();
            uint32_t g = cycles_to_next_event();
            if (g <= 64) {
                const uint32_t irq = cdrom_cycles_to_irq(0xFFFFFFFFu);
                if (irq >= 65 && irq <= 0xFFFFFFFEu) g = irq;
            }
            ASSERT_GE(g, 65u);
            ASSERT_LE(g, 1200000u);
            const uint64_t skipped = call_cost();
            uint64_t hits1 = 0, cyc1 = 0;
            psx_vsync_query_hle_horizon_totals(&hits1, &cyc1);
            EXPECT_EQ(hits1 - hits0, 1u);
            EXPECT_EQ(cyc1 - cyc0, g);
            EXPECT_EQ(skipped, plain + g);
            EXPECT_EQ(c.gpr[V0], 77u);

            // An unregistered caller waits the ordinary way.
            snap.gpr[RA] = RET + 8;
            const uint64_t other = call_cost();
            EXPECT_EQ(other, plain);
        }
        std::filesystem::remove_all(dir);
    });
}

TEST_F(VsyncQuery, GenericEntryNeedsAConfiguredLayout)
{
    EXPECT_EQ(psx_vsync_query_hle_try(&c, F), 0) << "nothing configured";
    psx_vsync_query_hle_configure(F, COUNTER, GPUSTAT_PTR, T1_PTR, T1_CACHE);
    EXPECT_EQ(psx_vsync_query_hle_try(&c, F + 4), 0);
    EXPECT_EQ(psx_vsync_query_hle_try(&c, F), 1);
    EXPECT_EQ(c.gpr[V0], 77u);
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    EXPECT_EQ(psx_vsync_query_hle_try(&c, 0), 0);
}

TEST_F(VsyncQuery, SiteListsIgnoreZeroDuplicatesAndOverflow)
{
    test_files::run_in_own_process([&] {
        psx_vsync_query_hle_add_event_horizon_site(0);
        for (uint32_t i = 0; i < 60; ++i) psx_vsync_query_hle_add_event_horizon_site(0x80020000u + 8 * (i % 50));
        EXPECT_EQ(stat("horizon_sites"), 48u);
        psx_vsync_query_hle_add_extra_event_horizon_site(0x80030000u);
        psx_vsync_query_hle_add_extra_event_horizon_site(0x80030000u);
        psx_vsync_query_hle_add_extra_event_horizon_site(0);
        EXPECT_EQ(stat("extra_horizon_sites"), 1u);
    });
}

TEST_F(VsyncQuery, StatsTextAndSetters)
{
    EXPECT_EQ(psx_vsync_query_hle_set_horizon_enabled(0), 0);
    EXPECT_EQ(psx_vsync_query_hle_set_extra_horizon_enabled(-3), 1);
    char buf[1024];
    const int n = psx_vsync_query_hle_stats_json(buf, sizeof buf);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
    EXPECT_EQ(std::string(buf).rfind("\"enabled\":1,\"horizon_enabled\":0,\"extra_horizon_enabled\":1,\"horizon_any\":0,"
                                     "\"calls\":",
                                     0),
              0u)
        << buf;
    EXPECT_EQ(buf[n - 1] == '}', false) << "no braces";
    char small[8];
    EXPECT_EQ(psx_vsync_query_hle_stats_json(small, sizeof small), n) << "snprintf result";
    EXPECT_EQ(std::strlen(small), 7u);
    psx_vsync_query_hle_set_horizon_enabled(1);
}

}  // namespace
