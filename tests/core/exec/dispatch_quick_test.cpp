// The dispatch loop's quick road for game rows the text guard has verified: the steps of the
// full road stay (the dispatch tail record, the interpreter's flags around the row, the counts,
// the zero-pc latch), every switch that gives a dispatch more to do still acts while it is
// armed, and the gate word the loop reads says what the switches say after every change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/exec/code_guard.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/exec/dispatch_gates.h"
#include "core/exec/dispatch_image.h"
#include "core/exec/dispatch_internal.h"
#include "core/exec/fntrace.h"
#include "core/exec/parity.h"
#include "core/sched/bios_hooks.h"
#include "core/timing/cycles.h"
#include "core/timing/vsync_query.h"
#include "mods/mod_runtime.h"
#include "support/dispatch_machine.h"

namespace {

constexpr uint32_t kCaller = 0x80011000u, kCallee = 0x80011020u, kRa = 31;

// What a row saw of the interpreter's flags while it ran.
struct Seen {
    int runs;
    int32_t phase, mixed;
    uint32_t active, pc;
};
Seen g_seen[2];

// A switch the tests arm and disarm, and whether it acted at the dispatch (before: g_seen then).
struct SwitchCase {
    const char* name;
    void (*arm)();
    void (*disarm)();
    bool (*acted)(const Seen* before);
};

// Set: kCaller first runs kCallee through a nested loop of image B (k_img_b below).
bool g_nest_b = false;
void f_image_b_row(CPUState* c);
const PsxBiosDispatchEntry k_b_table[] = {{0x00011020u, f_image_b_row}};
const PsxDispatchImage k_img_b = dispatch_test::image_a_windows(k_b_table, 1);
int g_b_runs = 0;
void f_image_b_row(CPUState* c)
{
    ++g_b_runs;
    c->pc = 0;
}

// kCaller hands control to kCallee (as a compiled call leaves for the dispatcher), which
// charges two cycles and returns to 0x80010100 by the call contract (pc 0).
void func_80011000(CPUState* c)
{
    g_seen[0] = {g_seen[0].runs + 1, g_exec_phase, g_mixed_depth, g_dirty_interp_active, c->pc};
    if (g_nest_b) psx_dispatch_impl(c, kCallee, 0, &k_img_b);
    c->gpr[kRa] = 0x80011010u;
    c->pc = kCallee;
}
void func_80011020(CPUState* c)
{
    g_seen[1] = {g_seen[1].runs + 1, g_exec_phase, g_mixed_depth, g_dirty_interp_active, c->pc};
    psx_cyc_step(c, 0);
    psx_cyc_step(c, 0);
    c->gpr[kRa] = 0x80010100u;
    c->pc = 0;
}

const PsxGameDispatchEntry k_rows[] = {
    {kCaller, 0, 0, 1, func_80011000},
    {kCallee, 0, 0, 1, func_80011020},
};
const PsxGameCodeRange k_ranges[] = {{kCaller, 0x40}};
const PsxDispatchImage k_img = dispatch_test::image_a_windows(nullptr, 0);

// The gate word as the switches' own values make it.
uint32_t gates_from_switches()
{
    uint32_t w = 0;
    if (g_parity_trace_armed) w |= PSX_DISPATCH_GATE_PARITY;
    if (g_fntrace_start_pending) w |= PSX_DISPATCH_GATE_START;
    if (g_fntrace_arm_gate) w |= PSX_DISPATCH_GATE_ARM;
    if (g_psx_bail_flattened != g_fntrace_last_flat) w |= PSX_DISPATCH_GATE_BAIL;
    if (g_text_xlate_dispatch_on) w |= PSX_DISPATCH_GATE_XLATE;
    if (g_mod_boot_entry_watch != 0xFFFFFFFFu) w |= PSX_DISPATCH_GATE_MOD_BOOT;
    if (g_vsync_query_hle_func != 0) w |= PSX_DISPATCH_GATE_VSYNC;
    if (g_psx_bios_hle_hook && g_psx_bios_hle_hook != bios_hle_dispatch) w |= PSX_DISPATCH_GATE_HOOK;
    return w;
}

int g_hook_calls = 0;
// Takes the callee's dispatch and returns with ra 0: the loop ends.
int hook_takes_callee(CPUState* c, uint32_t target)
{
    if (target != (kCallee & 0x1FFFFFFFu)) return 0;
    ++g_hook_calls;
    c->gpr[kRa] = 0;
    return 1;
}

class DispatchQuick : public ::testing::Test {
protected:
    CPUState c{};
    uint8_t text_image_[0x28000];
    void SetUp() override
    {
        dispatch_test::reset(&c);
        fntrace_reset_for_tests();
        fntrace_set_game_range(0, 0);
        psx_game_register_tables(k_rows, 2, k_ranges, 1);
        std::memcpy(text_image_, memory_get_ram_ptr() + 0x10000, sizeof text_image_);
        dirty_ram_register_text_image(0x10000, text_image_, sizeof text_image_);
        std::memset(g_seen, 0, sizeof g_seen);
        g_hook_calls = 0;
        g_b_runs = 0;
        g_nest_b = false;
        // The environment switch of the call ring is read: the gate word starts clear.
        EXPECT_EQ(fntrace_is_armed(), 0);
    }
    void TearDown() override { psx_game_register_tables(nullptr, 0, nullptr, 0); }
    // One call of kCaller from the top level: two dispatches.
    void run()
    {
        c.gpr[29] = 0x801FFF00u;
        c.gpr[kRa] = 0x80010100u;
        psx_dispatch_impl(&c, kCaller, 0, &k_img);
    }
};

TEST_F(DispatchQuick, VerifiedRowsKeepEveryStepOfTheFullRoad)
{
    // The first call verifies the rows on the full road; the later ones take the quick road.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const uint64_t tail = g_disp_tail_seq, hits = g_dispatch_game_hits, zero = g_pczero_count;
        const uint64_t start = psx_get_cycle_count();
        g_exec_phase = 7;
        g_dirty_interp_active = 0;
        g_mixed_depth = 5;
        run();
        EXPECT_EQ(g_seen[0].runs, round + 1);
        EXPECT_EQ(g_seen[1].runs, round + 1);
        for (const Seen& s : g_seen) {
            EXPECT_EQ(s.phase, 3) << "compiled code entered from the dirty-RAM route";
            EXPECT_EQ(s.active, 1u);
            EXPECT_EQ(s.mixed, 6);
            EXPECT_EQ(s.pc, 0u) << "both rows are function entries";
        }
        EXPECT_EQ(g_exec_phase, 7);
        EXPECT_EQ(g_dirty_interp_active, 0u);
        EXPECT_EQ(g_mixed_depth, 5);
        EXPECT_EQ(g_dispatch_game_hits, hits + 2);
        EXPECT_EQ(g_pczero_count, zero + 1) << "the callee left pc 0";
        ASSERT_EQ(g_disp_tail_seq, tail + 2);
        const FntraceTailRecord& a = g_disp_tail[tail % FNTRACE_TAIL_SIZE];
        const FntraceTailRecord& b = g_disp_tail[(tail + 1) % FNTRACE_TAIL_SIZE];
        EXPECT_EQ(a.pc, kCaller);
        EXPECT_EQ(a.ra, 0x80010100u);
        EXPECT_EQ(a.sp, 0x801FFF00u);
        EXPECT_EQ(a.cycle, start);
        EXPECT_EQ(b.pc, kCallee);
        EXPECT_EQ(b.ra, 0x80011010u);
        EXPECT_EQ(b.cycle, start) << "the caller charged nothing";
        EXPECT_EQ(psx_get_cycle_count(), start + 2);
        EXPECT_EQ(g_psx_dispatch_depth, 0);
    }
}

TEST_F(DispatchQuick, ArmedSwitchesActOnVerifiedRows)
{
    run();  // verifies both rows
    EXPECT_EQ(g_psx_dispatch_gates, 0u);
    static uint64_t s_count;
    static const SwitchCase cases[] = {
        {"armed call ring", [] { fntrace_arm(static_cast<int32_t>(kCallee)); s_count = g_fntrace_seq; },
         [] { fntrace_arm_clear(); },
         [](const Seen*) {
             return g_fntrace_seq == s_count + 1 && g_fntrace_ring[s_count & (FNTRACE_RING_SIZE - 1)].pc == kCallee;
         }},
        {"parity trace",
         [] {
             parity_trace_reset();
             parity_trace_arm(1);
         },
         [] { parity_trace_arm(0); }, [](const Seen*) { return parity_trace_total() == 2; }},
        {"game-start latch", [] { fntrace_set_game_range(kCallee, 0); }, [] { fntrace_set_game_range(0, 0); },
         [](const Seen*) { return fntrace_is_game_started() == 1; }},
        {"vertical-sync query",
         [] {
             char buf[512];
             psx_vsync_query_hle_stats_json(buf, sizeof buf);
             s_count = std::strtoull(std::strstr(buf, "\"calls\":") + 8, nullptr, 10);
             psx_vsync_query_hle_configure(kCallee, 0, 0, 0, 0);
         },
         [] { psx_vsync_query_hle_configure(0, 0, 0, 0, 0); },
         [](const Seen* before) {
             char buf[512];
             psx_vsync_query_hle_stats_json(buf, sizeof buf);
             // a0 is not -1: the query falls back to the compiled routine, which runs.
             return std::strtoull(std::strstr(buf, "\"calls\":") + 8, nullptr, 10) == s_count + 1 &&
                    g_seen[1].runs == before[1].runs + 1;
         }},
        {"kernel-call hook of a test", [] { psx_bios_hle_hook_set(hook_takes_callee); },
         [] { psx_bios_hle_hook_set(nullptr); },
         [](const Seen* before) { return g_hook_calls == 1 && g_seen[1].runs == before[1].runs; }},
    };
    for (const SwitchCase& k : cases) {
        SCOPED_TRACE(k.name);
        Seen before[2];
        std::memcpy(before, g_seen, sizeof before);
        k.arm();
        EXPECT_EQ(g_psx_dispatch_gates, gates_from_switches());
        c.gpr[4] = 0;
        run();
        EXPECT_TRUE(k.acted(before));
        EXPECT_EQ(g_seen[0].runs, before[0].runs + 1);
        k.disarm();
        EXPECT_EQ(g_psx_dispatch_gates, gates_from_switches());
        EXPECT_EQ(g_psx_dispatch_gates, 0u);
        // Disarmed, the rows run on as before.
        std::memcpy(before, g_seen, sizeof before);
        run();
        EXPECT_EQ(g_seen[1].runs, before[1].runs + 1);
    }
}

TEST_F(DispatchQuick, AnImageWithARowOnTheGamePageRunsItsOwnRow)
{
    // Image B has a row on the page of the game's rows, so the page is not plain for it: its loop
    // runs its own row at kCallee, wherever a loop of the other image took the quick road before.
    run();
    run();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        psx_dispatch_impl(&c, kCallee, 0, &k_img_b);
        EXPECT_EQ(g_b_runs, 2 * round + 1);
        EXPECT_EQ(g_seen[1].runs, 2 + round);
        // The nested loop of image B inside a loop of the first image: each keeps to its own road.
        g_nest_b = true;
        run();
        g_nest_b = false;
        EXPECT_EQ(g_b_runs, 2 * round + 2);
        EXPECT_EQ(g_seen[1].runs, 3 + round);
    }
}

// A call whose callee loses its return point, from the top level: the loop flattens the bail,
// and the dispatch after it (a verified row) records the bail for the trace.
void func_lost_return(CPUState* c)
{
    ++g_seen[0].runs;
    c->gpr[kRa] = kCallee;
    c->pc = 0;
}
const PsxGameDispatchEntry k_lost_rows[] = {
    {kCaller, 0, 0, 1, func_lost_return},
    {kCallee, 0, 0, 1, func_80011020},
};

TEST_F(DispatchQuick, AFlattenedBailIsTracedAtTheNextDispatch)
{
    psx_game_register_tables(k_lost_rows, 2, k_ranges, 1);
    c.gpr[29] = 0x801FFF00u;
    psx_dispatch_impl(&c, kCallee, 0, &k_img);  // verifies the callee
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const uint64_t flat = g_psx_bail_flattened;
        c.gpr[kRa] = 0x80010100u;
        psx_dispatch_impl(&c, kCaller, 0x80010100u, &k_img);
        EXPECT_EQ(g_psx_bail_flattened, flat + 1);
        EXPECT_EQ(g_fntrace_last_flat, g_psx_bail_flattened) << "seen by the dispatch of the lost return";
        EXPECT_EQ(g_psx_dispatch_gates, 0u);
        EXPECT_EQ(g_seen[1].runs, round + 2);
    }
}

// A chain of four verified rows, each handing the next to the dispatcher: the second moves the
// stack into the scratchpad (a stack switch the trace records at the third dispatch) and the third
// opens a local accumulator that the fourth folds and closes. Every row notes what it saw.
constexpr uint32_t kRowC = 0x80011040u, kRowD = 0x80011060u;
Seen g_chain_seen[4];
uint32_t g_chain_acc = 0;
inline void chain_note(int i, const CPUState* c)
{
    g_chain_seen[i] = {g_chain_seen[i].runs + 1, g_exec_phase, g_mixed_depth, g_dirty_interp_active, c->pc};
}
void chain_a(CPUState* c)
{
    chain_note(0, c);
    c->gpr[29] -= 0x20;
    c->gpr[kRa] = 0x80011010u;
    c->pc = kCallee;
}
void chain_b(CPUState* c)
{
    chain_note(1, c);
    psx_cyc_step(c, 0);
    psx_cyc_step(c, 0);
    c->gpr[29] = 0x1F800F00u;
    c->gpr[kRa] = 0x80011030u;
    c->pc = kRowC;
}
void chain_c(CPUState* c)
{
    chain_note(2, c);
    g_chain_acc = 3;
    psx_cyc_set_local_acc(&g_chain_acc);
    c->gpr[kRa] = 0x80011050u;
    c->pc = kRowD;
}
void chain_d(CPUState* c)
{
    chain_note(3, c);
    psx_cyc_batch_flush();
    psx_cyc_set_local_acc(nullptr);
    psx_cyc_step(c, 0);
    c->gpr[29] = 0x801FFF00u;
    c->gpr[kRa] = 0x80010100u;
    c->pc = 0;
}
const PsxGameDispatchEntry k_chain_rows[] = {
    {kCaller, 0, 0, 1, chain_a},
    {kCallee, 0, 0, 1, chain_b},
    {kRowC, 0, 0, 1, chain_c},
    {kRowD, 0, 0, 1, chain_d},
};
const PsxGameCodeRange k_chain_ranges[] = {{kCaller, 0x80}};

// What one run of the chain leaves: its tail records and stack-switch records (cycles from the
// run's start), the counts, the cycles it took, what the rows saw and the flags after it.
struct ChainRun {
    FntraceTailRecord tail[4];
    FntraceSpdomRecord spdom[2];
    uint64_t tail_n, spdom_n, hits, zero, cycles;
    Seen seen[4];
    int32_t phase, mixed;
    uint32_t active;
};

TEST_F(DispatchQuick, AChainOfVerifiedRowsLeavesWhatTheFullRoadLeaves)
{
    psx_game_register_tables(k_chain_rows, 4, k_chain_ranges, 1);
    std::memset(g_chain_seen, 0, sizeof g_chain_seen);
    auto one = [&] {
        ChainRun out{};
        const uint64_t tail = g_disp_tail_seq, spdom = g_spdom_seq, hits = g_dispatch_game_hits, zero = g_pczero_count;
        const uint64_t start = psx_get_cycle_count();
        std::memset(g_chain_seen, 0, sizeof g_chain_seen);
        g_exec_phase = 7;
        g_dirty_interp_active = 0;
        g_mixed_depth = 5;
        run();
        out.tail_n = g_disp_tail_seq - tail;
        out.spdom_n = g_spdom_seq - spdom;
        for (uint64_t i = 0; i < 4 && i < out.tail_n; ++i) {
            out.tail[i] = g_disp_tail[(tail + i) % FNTRACE_TAIL_SIZE];
            out.tail[i].cycle -= start;
        }
        for (uint64_t i = 0; i < 2 && i < out.spdom_n; ++i) {
            out.spdom[i] = g_spdom_ring[(spdom + i) % FNTRACE_SPDOM_SIZE];
            out.spdom[i].seq -= spdom;
            out.spdom[i].cycle -= start;
        }
        out.hits = g_dispatch_game_hits - hits;
        out.zero = g_pczero_count - zero;
        out.cycles = psx_get_cycle_count() - start;
        std::memcpy(out.seen, g_chain_seen, sizeof out.seen);
        out.phase = g_exec_phase;
        out.mixed = g_mixed_depth;
        out.active = g_dirty_interp_active;
        return out;
    };
    one();  // verifies the rows (and gives the trace its first stack)
    // The full road: a gate bit up whose switch has nothing to do (no vertical-sync query is set).
    psx_dispatch_gate_note(PSX_DISPATCH_GATE_VSYNC, 1);
    const ChainRun full = one();
    psx_dispatch_gate_note(PSX_DISPATCH_GATE_VSYNC, 0);
    const ChainRun quick = one();
    const ChainRun again = one();

    // By hand: A at the run's start, B after A (no charge), C and D after B's two cycles, D's
    // record counting the three cycles in C's accumulator; the switch into the scratchpad seen at
    // C, the switch back at the next run's A.
    const FntraceTailRecord want[4] = {{0, kCaller, 0x80010100u, 0x801FFF00u},
                                       {0, kCallee, 0x80011010u, 0x801FFEE0u},
                                       {2, kRowC, 0x80011030u, 0x1F800F00u},
                                       {5, kRowD, 0x80011050u, 0x1F800F00u}};
    for (const ChainRun* r : {&full, &quick, &again}) {
        SCOPED_TRACE(r == &full ? "full road" : "quick road");
        ASSERT_EQ(r->tail_n, 4u);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(r->tail[i].cycle, want[i].cycle);
            EXPECT_EQ(r->tail[i].pc, want[i].pc);
            EXPECT_EQ(r->tail[i].ra, want[i].ra);
            EXPECT_EQ(r->tail[i].sp, want[i].sp);
            EXPECT_EQ(r->seen[i].runs, 1);
            EXPECT_EQ(r->seen[i].phase, 3);
            EXPECT_EQ(r->seen[i].mixed, 6);
            EXPECT_EQ(r->seen[i].active, 1u);
            EXPECT_EQ(r->seen[i].pc, 0u);
        }
        ASSERT_EQ(r->spdom_n, 2u);
        EXPECT_EQ(r->spdom[0].new_sp, 0x801FFF00u);
        EXPECT_EQ(r->spdom[0].prev_sp, 0x1F800F00u);
        EXPECT_EQ(r->spdom[0].pc, kCaller);
        EXPECT_EQ(r->spdom[0].cycle, 0u);
        EXPECT_EQ(r->spdom[1].seq, 1u);
        EXPECT_EQ(r->spdom[1].new_sp, 0x1F800F00u);
        EXPECT_EQ(r->spdom[1].prev_sp, 0x801FFF00u);
        EXPECT_EQ(r->spdom[1].pc, kRowC);
        EXPECT_EQ(r->spdom[1].ra, 0x80011030u);
        EXPECT_EQ(r->spdom[1].cycle, 2u);
        EXPECT_EQ(r->hits, 4u);
        EXPECT_EQ(r->zero, 1u) << "the last row left pc 0";
        EXPECT_EQ(r->cycles, 6u);
        EXPECT_EQ(r->phase, 7);
        EXPECT_EQ(r->mixed, 5);
        EXPECT_EQ(r->active, 0u);
    }
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_psx_cyc_local_acc, nullptr);
}

// Set: run by kCaller's row before it hands kCallee to the dispatcher.
void (*g_arm_in_caller)() = nullptr;
CPUState* g_case_cpu = nullptr;
void func_arming_caller(CPUState* c)
{
    ++g_seen[0].runs;
    if (g_arm_in_caller) g_arm_in_caller();
    c->gpr[kRa] = 0x80011010u;
    c->pc = kCallee;
}
const PsxGameDispatchEntry k_arming_rows[] = {
    {kCaller, 0, 0, 1, func_arming_caller},
    {kCallee, 0, 0, 1, func_80011020},
};

TEST_F(DispatchQuick, ASwitchArmedByARowActsAtTheNextDispatch)
{
    psx_game_register_tables(k_arming_rows, 2, k_ranges, 1);
    g_case_cpu = &c;
    run();
    run();  // both rows verified and noted
    static uint64_t s_count;
    static const SwitchCase cases[] = {
        {"kernel-call hook of a test", [] { psx_bios_hle_hook_set(hook_takes_callee); },
         [] { psx_bios_hle_hook_set(nullptr); },
         [](const Seen* before) { return g_hook_calls == 1 && g_seen[1].runs == before[1].runs; }},
        {"game-start latch", [] { fntrace_set_game_range(kCallee, 0); }, [] { fntrace_set_game_range(0, 0); },
         [](const Seen*) { return fntrace_is_game_started() == 1; }},
        {"armed call ring", [] { fntrace_arm(static_cast<int32_t>(kCallee)); s_count = g_fntrace_seq; },
         [] { fntrace_arm_clear(); },
         [](const Seen*) {
             return g_fntrace_seq == s_count + 1 && g_fntrace_ring[s_count & (FNTRACE_RING_SIZE - 1)].pc == kCallee;
         }},
        // A store on the callee's page: its note no longer holds, the guard compares it again.
        {"store on the callee's text page",
         [] {
             s_count = g_text_page_epoch[(kCallee & 0x1FFFFFu) >> 12];
             g_case_cpu->write32(kCaller + 0x70u, 0x12345678u);
         },
         [] {},
         [](const Seen* before) {
             const uint32_t page = (kCallee & 0x1FFFFFu) >> 12;
             const DispatchRowVerified& v = g_dispatch_row_verified[(kCallee >> 2) & 255u];
             return g_text_page_epoch[page] != s_count && v.row && v.key == (kCallee & 0x1FFFFFFFu) &&
                    v.epoch == g_text_page_epoch[page] && g_seen[1].runs == before[1].runs + 1;
         }},
    };
    for (const SwitchCase& k : cases) {
        SCOPED_TRACE(k.name);
        Seen before[2];
        std::memcpy(before, g_seen, sizeof before);
        g_arm_in_caller = k.arm;
        run();
        g_arm_in_caller = nullptr;
        EXPECT_TRUE(k.acted(before));
        EXPECT_EQ(g_seen[0].runs, before[0].runs + 1);
        k.disarm();
        EXPECT_EQ(g_psx_dispatch_gates, 0u);
        g_hook_calls = 0;
        std::memcpy(before, g_seen, sizeof before);
        run();
        EXPECT_EQ(g_seen[1].runs, before[1].runs + 1);
    }
}

// Runs a verified row at depth (the recursion guard's limit read at the first dispatch).
[[noreturn]] void dispatch_at_depth(int32_t depth)
{
    const auto dir = std::filesystem::path(dispatch_test::bios_path()).parent_path() / ("quick_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    if (chdir(dir.c_str()) != 0) std::_Exit(3);
    unsetenv("PSX_RECURSION_LIMIT");
    CPUState c{};
    dispatch_test::reset(&c);
    fntrace_reset_for_tests();
    fntrace_set_game_range(0, 0);
    (void)fntrace_is_armed();
    static uint8_t image[0x28000];
    psx_game_register_tables(k_rows, 2, k_ranges, 1);
    std::memcpy(image, memory_get_ram_ptr() + 0x10000, sizeof image);
    dirty_ram_register_text_image(0x10000, image, sizeof image);
    psx_dispatch_impl(&c, kCallee, 0, &k_img);
    g_psx_dispatch_depth = depth;
    psx_dispatch_impl(&c, kCallee, 0, &k_img);
    std::_Exit(0);
}

TEST(DispatchQuickDeath, RecursionGuardStopsAVerifiedRow)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dispatch_test::bios_path();
    EXPECT_EXIT(dispatch_at_depth(255), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(dispatch_at_depth(256), ::testing::ExitedWithCode(1), "recursion guard");
}

}  // namespace
