// Dirty-RAM dispatch: the sentinel, refusals, the interpreter's exits (kernel area, page walk,
// instruction guard, return pc), the game rows it hands over to (and watches for only while one
// can run), and the recursion guard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>
#include "host/frontend/frontend.h"

#include "core/exec/code_guard.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/exec/dispatch_internal.h"
#include "core/exec/dispatch_image.h"
#include "core/cpu/interp.h"
#include "core/cpu/interp_slice.h"
#include "core/cpu/traps.h"
#include "core/timing/cycles.h"
#include "support/dispatch_machine.h"
#include "support/interp_asm.h"

namespace {

using namespace interp_asm;
using dispatch_test::peek;
using dispatch_test::poke;

constexpr uint32_t T0 = 8, T1 = 9, T2 = 10, T3 = 11, RA = 31;

int g_game_runs = 0;
uint32_t g_game_entry_pc = 0xFFFFFFFFu;
void func_80011000(CPUState* c)
{
    ++g_game_runs;
    g_game_entry_pc = c->pc;
    c->pc = c->gpr[RA];
}

// Returns by the call contract: the caller's pc is left 0 and control goes on after the call.
void func_80011020(CPUState* c)
{
    ++g_game_runs;
    g_game_entry_pc = c->pc;
    c->pc = 0;
}

const PsxGameDispatchEntry k_rows[] = {
    {0x80011000u, 0, 0, 1, func_80011000},
    {0x80011010u, 0x80011010u, 0, 1, func_80011000},
    {0x80011020u, 0, 0, 1, func_80011020},
    {0x80012000u, 0, 0, 0, func_80011000},  // no code range: never native
    {0x80013000u, 0, 1, 5, func_80011000},  // ranges past the table: never native
};
const PsxGameCodeRange k_ranges[] = {{0x80011000u, 0x40}, {0x80013000u, 0x10}};

class DirtyDispatch : public ::testing::Test {
protected:
    CPUState c{};
    uint8_t text_image_[0x28000];
    void SetUp() override
    {
        dispatch_test::reset(&c);
        psx_game_register_tables(nullptr, 0, nullptr, 0);
        g_game_runs = 0;
        g_game_entry_pc = 0xFFFFFFFFu;
    }
    void register_game()
    {
        psx_game_register_tables(k_rows, 5, k_ranges, 2);
        std::memcpy(text_image_, memory_get_ram_ptr() + 0x10000, sizeof text_image_);
        dirty_ram_register_text_image(0x10000, text_image_, sizeof text_image_);
    }
};

TEST_F(DirtyDispatch, SentinelOutsideAnExceptionReturns)
{
    c.pc = 0x1234;
    const uint64_t reach = g_sentinel_reach_dirty;
    EXPECT_EQ(dirty_ram_dispatch(&c, 0x80000048u, 0), 1);
    EXPECT_EQ(c.pc, 0u);
    EXPECT_EQ(g_sentinel_reach_dirty - reach, 1u);
}

// The sentinel keeps the asynchronous RFE resume pc it found (0 when none was pending) for the
// freeze report, which prints it as a pc; a pending one is where control goes on.
TEST_F(DirtyDispatch, SentinelNotesThePendingResumePc)
{
    struct Case {
        uint32_t pending, want_pc;
    } cases[] = {{0x80012340u, 0x80012340u}, {0, 0}, {0x8001F00Cu, 0x8001F00Cu}};
    for (const Case& k : cases) {
        g_async_rfe_resume_pc = k.pending;
        c.pc = 0x1234;
        const uint64_t fires = g_async_rfe_fire_count;
        EXPECT_EQ(dirty_ram_dispatch(&c, 0x80000048u, 0), 1);
        EXPECT_EQ(c.pc, k.want_pc);
        EXPECT_EQ(g_sentinel_reach_async, k.pending) << std::hex << k.pending;
        EXPECT_EQ(g_async_rfe_fire_count - fires, k.pending ? 1u : 0u);
    }
    g_async_rfe_resume_pc = 0;
}

// Dispatches of the two watched addresses and the compiled-entry attempts at 0x8001A954 are
// counted per frame; a frame's count goes into the history when a later frame first enters.
TEST_F(DirtyDispatch, WatchedSitesCountTheirEntriesPerFrame)
{
    const SiteStat fresh = {{}, 0, 0, 0xFFFFFFFFu, 0};
    g_site_interp = g_site_dd954 = g_site_dd264 = fresh;
    const uint64_t frame = s_frame_count;
    s_frame_count = 10;
    dirty_ram_dispatch(&c, 0x80046264u, 0);
    dirty_ram_dispatch(&c, 0x80046264u, 0);
    dirty_ram_dispatch(&c, 0x8001A954u, 0);
    s_frame_count = 11;
    dirty_ram_dispatch(&c, 0x80046264u, 0);
    interp_enter_compiled(&c, 0x8001A954u);
    interp_enter_compiled(&c, 0x80010000u);
    interp_enter_compiled(&c, 0x8001A954u);
    s_frame_count = frame;
    EXPECT_EQ(g_site_dd264.max_per_frame, 2u);
    EXPECT_EQ(g_site_dd264.frame, 11u);
    EXPECT_EQ(g_site_dd264.count, 1u);
    ASSERT_EQ(g_site_dd264.seq, 1u);
    EXPECT_EQ(g_site_dd264.history[0].frame, 10u);
    EXPECT_EQ(g_site_dd264.history[0].entries, 2u);
    EXPECT_EQ(g_site_dd954.frame, 10u);
    EXPECT_EQ(g_site_dd954.count, 1u);
    EXPECT_EQ(g_site_dd954.seq, 0u);
    EXPECT_EQ(g_site_interp.frame, 11u);
    EXPECT_EQ(g_site_interp.count, 2u) << "0x80010000 is not watched";
    static char text[8192];
    ASSERT_GT(dirty_ram_re954_json(text, sizeof text), 0);
    EXPECT_NE(std::string(text).find("\"dispatch_80046264\": {\"max_per_frame\":2,\"cur_frame\":11,\"cur_count\":1,"
                                     "\"history\":[{\"f\":10,\"n\":2,"),
              std::string::npos)
        << text;
    g_site_interp = g_site_dd954 = g_site_dd264 = fresh;
}

TEST_F(DirtyDispatch, CleanCodeOutsideTheTextIsRefused)
{
    poke(0x80005000u, addiu(T0, 0, 1));
    poke(0x80040000u, addiu(T0, 0, 1));
    for (uint32_t t : {0x80005000u, 0x80040000u}) {
        EXPECT_EQ(dirty_ram_dispatch(&c, t, 0), 0) << std::hex << t;
        EXPECT_EQ(c.gpr[T0], 0u);
    }
}

TEST_F(DirtyDispatch, UnsupportedFirstInstructionIsNotHandled)
{
    poke(0x80100000u, 0xFC000000u);
    EXPECT_EQ(dirty_ram_dispatch(&c, 0x80100000u, 0), 0);
}

TEST_F(DirtyDispatch, UnsupportedInstructionAfterTheEntryIsFatal)
{
    // Two good instructions, then a COP3 word: the run has started, so the dispatch must not
    // hand back pc 0 (a silent return) but stop with the pc and the word.
    poke(0x80100000u, addiu(T0, 0, 1));
    poke(0x80100004u, addiu(T0, T0, 1));
    poke(0x80100008u, 0xCC000000u);
    const std::filesystem::path dir = std::filesystem::path(dispatch_test::bios_path()).parent_path() / "unsupported";
    std::filesystem::create_directories(dir);
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) std::_Exit(3);
            dirty_ram_dispatch(&c, 0x80100000u, 0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1),
        "unsupported instruction 0xCC000000 at pc 0x80100008 \\(primary opcode\\)");
}

TEST_F(DirtyDispatch, KernelAreaEntryEndsAtTheFirstControlTransfer)
{
    // Guest stores mark the kernel page dirty.
    c.write32(0x80001000u, addiu(T0, 0, 5));
    c.write32(0x80001004u, j(0x80001100u));
    c.write32(0x80001008u, NOP);
    c.write32(0x80001100u, addiu(T0, 0, 7));
    EXPECT_EQ(dirty_ram_dispatch(&c, 0x80001000u, 0), 1);
    EXPECT_EQ(c.pc, 0x80001100u);
    EXPECT_EQ(c.gpr[T0], 5u);
}

TEST_F(DirtyDispatch, WalkingOffADirtyPageStopsAtTheCleanOne)
{
    dirty_ram_mark_executable_range(0x20000, 4);
    poke(0x80020FF8u, addiu(T0, 0, 1));
    poke(0x80020FFCu, addiu(T1, 0, 2));
    poke(0x80021000u, addiu(T2, 0, 3));
    EXPECT_EQ(dirty_ram_dispatch(&c, 0x80020FF8u, 0), 1);
    EXPECT_EQ(c.pc, 0x80021000u);
    EXPECT_EQ(c.gpr[T1], 2u);
    EXPECT_EQ(c.gpr[T2], 0u) << "the clean page is left to its compiled form";
    EXPECT_EQ(g_dirty_interp_chain_target, 0x80021000u);
}

TEST_F(DirtyDispatch, ReachingTheReturnPcEndsTheRun)
{
    poke(0x80100000u, addiu(T0, 0, 1));
    poke(0x80100004u, addiu(T1, 0, 2));
    poke(0x80100008u, addiu(T2, 0, 3));
    EXPECT_EQ(dirty_ram_dispatch(&c, 0x80100000u, 0x80100008u), 1);
    EXPECT_EQ(c.pc, 0x80100008u);
    EXPECT_EQ(c.gpr[T1], 2u);
    EXPECT_EQ(c.gpr[T2], 0u);
}

TEST_F(DirtyDispatch, InstructionGuardYieldsAfterAMillion)
{
    // A loop of one segment, run back to back: the guard stops it after exactly a million
    // interpreter steps (a jump and its delay slot are one), wherever in a turn that falls.
    struct Case {
        const char* name;
        std::vector<uint32_t> code;
        uint32_t pc, t0, t1;
    };
    const Case cases[] = {
        // Two steps a turn: the millionth ends a turn.
        {"two steps a turn", {addiu(T0, T0, 1), j(0x80100000u), NOP}, 0x80100000u, 500000u, 0u},
        // Three steps a turn: 333,333 turns and one step into the next.
        {"three steps a turn", {addiu(T0, T0, 1), addiu(T1, T1, 1), j(0x80100000u), NOP}, 0x80100004u, 333334u,
         333333u},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        for (uint32_t w = 0; w < k.code.size(); ++w) poke(0x80100000u + 4 * w, k.code[w]);
        const uint64_t insns = g_dirty_ram_insns_run, yields = g_dirty_ram_guard_yields;
        EXPECT_EQ(dirty_ram_dispatch(&c, 0x80100000u, 0), 1);
        EXPECT_EQ(g_dirty_ram_insns_run - insns, 1000000u);
        EXPECT_EQ(g_dirty_ram_guard_yields - yields, 1u);
        EXPECT_EQ(c.pc, k.pc) << "the next instruction to run";
        EXPECT_EQ(c.gpr[T0], k.t0);
        EXPECT_EQ(c.gpr[T1], k.t1);
    }
}

TEST_F(DirtyDispatch, EntryStatisticsAreKept)
{
    poke(0x80140000u, jr(RA));
    poke(0x80140004u, NOP);
    c.gpr[RA] = 0;
    ASSERT_EQ(dirty_ram_dispatch(&c, 0x80140000u, 0), 1);
    ASSERT_EQ(dirty_ram_dispatch(&c, 0xA0140000u, 0), 1);
    const PsxDirtyPcRecord* r = dirty_ram_pc_record(0x00140000u);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->dispatches, 2u);
    EXPECT_EQ(r->insns, 2u);
    EXPECT_EQ(dirty_ram_pc_record(0x00140004u), nullptr);
}

TEST_F(DirtyDispatch, GameRowsAndTheTextGuard)
{
    register_game();
    EXPECT_EQ(psx_game_is_function_entry(0xA0011000u), 1);
    EXPECT_EQ(psx_game_is_function_entry(0x80011004u), 0);
    EXPECT_EQ(psx_game_text_native_ok(0x80011000u), 1);
    EXPECT_EQ(psx_game_text_native_ok(0x80012000u), 0) << "a row without ranges";
    EXPECT_EQ(psx_game_text_native_ok(0x80013000u), 0) << "ranges outside the table";
    EXPECT_EQ(psx_game_text_native_ok(0x80011008u), 0) << "not a row";

    // A store that changes a word of the function refuses it; restoring the word accepts it again.
    c.write32(0x80011020u, 0x12345678u);
    EXPECT_EQ(psx_game_text_native_ok(0x80011000u), 0);
    EXPECT_EQ(psx_game_text_native_ok_full(0x80011000u), 0);
    c.write32(0x80011020u, 0);
    EXPECT_EQ(psx_game_text_native_ok(0x80011000u), 1);
}

TEST_F(DirtyDispatch, RowOnAPageOfWrittenDataIsComparedAgainAfterEveryStoreToIt)
{
    // Data beside the function makes its page modified: the guard compares the function's bytes,
    // and a row compared equal is not compared again until its page is written.
    register_game();
    c.write32(0x80011800u, 0xCAFEF00Du);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(psx_game_text_native_ok(0x80011000u), 1);
        EXPECT_EQ(psx_game_text_native_ok(0x80011000u), 1);
        // Self-modifying code: a store into the function after it was accepted refuses it.
        c.write32(0x80011020u, 0x12345678u);
        EXPECT_EQ(psx_game_text_native_ok(0x80011000u), 0);
        EXPECT_EQ(psx_game_text_native_ok(0x80011000u), 0);
        // A byte store puts the word back: accepted again.
        c.write32(0x80011020u, 0x12345600u);
        c.write8(0x80011020u, 0);
        c.write8(0x80011021u, 0);
        c.write8(0x80011022u, 0);
        c.write8(0x80011023u, 0);
        EXPECT_EQ(psx_game_text_native_ok(0x80011000u), 1);
        // Data written beside it only costs a compare: still accepted.
        c.write32(0x80011804u, 0x1u + static_cast<uint32_t>(round));
        EXPECT_EQ(psx_game_text_native_ok(0x80011000u), 1);
    }
    // The image changed under an accepted row (translated text declared there): compared again.
    const uint8_t other[4] = {1, 2, 3, 4};
    dirty_ram_text_bless(0x11030u, other, 4);
    EXPECT_EQ(psx_game_text_native_ok(0x80011000u), 0);
    uint8_t live[4];
    std::memcpy(live, memory_get_ram_ptr() + 0x11030u, 4);
    dirty_ram_text_bless(0x11030u, live, 4);
    EXPECT_EQ(psx_game_text_native_ok(0x80011000u), 1);
    // A DMA transfer into the function (the bus's word stores) refuses it as well.
    c.write32(0x80011800u, 0xCAFEF00Eu);
    EXPECT_EQ(psx_game_text_native_ok(0x80011000u), 1);
    psx_write_word(0x80011004u, 0xFFFFFFFFu);
    EXPECT_EQ(psx_game_text_native_ok(0x80011000u), 0);
}

TEST_F(DirtyDispatch, CompiledGameRowRunsWithItsResumePc)
{
    register_game();
    c.gpr[RA] = 0x80011234u;
    EXPECT_EQ(psx_dispatch_game_compiled(&c, 0x80011010u), 1);
    EXPECT_EQ(g_game_entry_pc, 0x80011010u);
    EXPECT_EQ(psx_dispatch_game_compiled(&c, 0x80011000u), 1);
    EXPECT_EQ(g_game_entry_pc, 0u);
    EXPECT_EQ(psx_dispatch_game_compiled(&c, 0x80012000u), 0);
    EXPECT_EQ(g_game_runs, 2);

    // Through the dirty route: the compiled row wins over the interpreter.
    EXPECT_EQ(dirty_ram_dispatch(&c, 0x80011000u, 0), 1);
    EXPECT_EQ(g_game_runs, 3);
    EXPECT_EQ(c.pc, 0x80011234u);
}

TEST_F(DirtyDispatch, InterpretedCallOfACompiledFunctionReturnsIntoTheInterpreter)
{
    // Stretches that follow transfers and the route's loop alone count the same instructions: the
    // call (its delay slot counts as run, not as a route step), then the rest of the page, from
    // 0x80020008 to 0x80020FFC.
    // The compiled function hands back its return pc, or leaves the pc 0 as the call contract has it.
    for (const uint32_t callee : {0x80011000u, 0x80011020u})
    for (const bool follow : {true, false}) {
        SCOPED_TRACE(std::string(follow ? "transfers followed" : "transfers left to the route") +
                     (callee == 0x80011020u ? ", contract return" : ""));
        SetUp();
        interp_set_transfer_follow(follow ? 1 : 0);
        register_game();
        dirty_ram_mark_executable_range(0x20000, 4);
        poke(0x80020000u, jal(callee));
        poke(0x80020004u, NOP);
        poke(0x80020008u, addiu(T0, 0, 9));
        const uint64_t steps = g_dirty_ram_insns_run, executed = g_interp_executed;
        EXPECT_EQ(dirty_ram_dispatch(&c, 0x80020000u, 0), 1);
        EXPECT_EQ(g_game_runs, 1);
        EXPECT_EQ(c.gpr[RA], 0x80020008u);
        EXPECT_EQ(c.gpr[T0], 9u) << "interpretation went on after the call";
        EXPECT_EQ(c.pc, 0x80021000u);
        EXPECT_EQ(g_dirty_ram_insns_run - steps, 1u + 1022u);
        EXPECT_EQ(g_interp_executed - executed, 1u + 1u + 1022u);
    }
    interp_set_transfer_follow(1);
}

TEST_F(DirtyDispatch, FallingIntoACompiledFunctionHandsOver)
{
    register_game();
    dirty_ram_mark_executable_range(0x10000, 4);
    poke(0x80010FFCu, addiu(T0, 0, 4));
    c.gpr[RA] = 0x80100000u;
    const uint64_t handoffs = g_dirty_ram_native_handoffs;
    EXPECT_EQ(dirty_ram_dispatch(&c, 0x80010FFCu, 0), 1);
    EXPECT_EQ(g_game_runs, 1);
    EXPECT_EQ(g_dirty_ram_native_handoffs - handoffs, 1u);
    EXPECT_EQ(c.pc, 0x80100000u) << "the compiled function's hand-back";
}

TEST_F(DirtyDispatch, FallingThroughIntoARowMidPageHandsOverThere)
{
    // 0x80011008 and 0x8001100C run interpreted; falling through to the row at 0x80011010 hands over.
    poke(0x80011008u, addiu(T0, 0, 5));
    poke(0x8001100Cu, addiu(T1, 0, 6));
    register_game();
    dirty_ram_mark_executable_range(0x11000, 4);
    c.gpr[RA] = 0x80100000u;
    EXPECT_EQ(dirty_ram_dispatch(&c, 0x80011008u, 0), 1);
    EXPECT_EQ(g_game_runs, 1);
    EXPECT_EQ(g_game_entry_pc, 0x80011010u) << "entered at the row's resume pc";
    EXPECT_EQ(c.gpr[T0], 5u);
    EXPECT_EQ(c.gpr[T1], 6u);
    EXPECT_EQ(c.pc, 0x80100000u);
}

TEST_F(DirtyDispatch, RowsWithoutATextImageAreNeitherRunNorWatched)
{
    // With no text image the guard refuses every row: a loop whose head is a row's address runs
    // interpreted, its back branches followed inside the interpreter's stretch.
    psx_game_register_tables(k_rows, 5, k_ranges, 2);
    text_ref_image = nullptr;
    dirty_ram_mark_executable_range(0x11000, 4);
    poke(0x80011010u, addiu(T0, T0, 1));
    poke(0x80011014u, bne(T0, T1, -2));
    poke(0x80011018u, NOP);
    c.gpr[T1] = 10;
    const uint64_t followed = g_interp_transfers_followed;
    EXPECT_EQ(dirty_ram_dispatch(&c, 0x80011010u, 0), 1);
    EXPECT_EQ(g_game_runs, 0);
    EXPECT_EQ(c.gpr[T0], 10u);
    EXPECT_EQ(g_interp_transfers_followed - followed, 10u) << "nine taken branches and the last one's delay-slot exit";
    EXPECT_EQ(c.pc, 0x80012000u) << "the run went on to the end of the page";
}

TEST_F(DirtyDispatch, ALoopBeforeARowHandsOverThereWhereTheRowCanRun)
{
    // With the text image registered, a loop whose back branches are followed inside the stretch
    // ends its last pass by falling through into the row at 0x80011010, which runs compiled; with
    // none, the run goes on past the row to the end of the page.
    for (const bool image : {true, false}) {
        SCOPED_TRACE(image ? "text image" : "no text image");
        SetUp();
        poke(0x80011004u, addiu(T0, T0, 1));
        poke(0x80011008u, bne(T0, T1, -2));
        poke(0x8001100Cu, NOP);
        poke(0x80011010u, addiu(T2, T2, 1));
        register_game();
        if (!image) text_ref_image = nullptr;
        dirty_ram_mark_executable_range(0x11000, 4);
        c.gpr[T1] = 10;
        c.gpr[RA] = 0x80100000u;
        const uint64_t followed = g_interp_transfers_followed;
        EXPECT_EQ(dirty_ram_dispatch(&c, 0x80011004u, 0), 1);
        EXPECT_EQ(c.gpr[T0], 10u);
        // The nine taken back branches; the last, not taken, goes on at the row (there it is
        // left to the route, which hands over) or past it (followed).
        EXPECT_EQ(g_interp_transfers_followed - followed, image ? 9u : 10u);
        EXPECT_EQ(g_game_runs, image ? 1 : 0);
        EXPECT_EQ(c.gpr[T2], image ? 0u : 1u) << "the row's first instruction ran interpreted";
        EXPECT_EQ(c.pc, image ? 0x80100000u : 0x80012000u);
        if (image) {
            EXPECT_EQ(g_game_entry_pc, 0x80011010u);
        }
    }
}

TEST_F(DirtyDispatch, FollowedTransfersFoldTheCycleBatchAsTheRouteDoes)
{
    // A divide before a branch and its result read after it, in a loop: the result is ready by
    // the cycle counter alone, so the counter at each transfer decides the read's wait. Followed
    // inside the stretch or taken by the route's loop, the same cycles, registers and counts.
    struct End {
        uint64_t cycles, executed, steps, followed;
        uint32_t t2, t3, lo, hi, pc;
    };
    const auto run = [this](bool follow) {
        SetUp();
        interp_set_transfer_follow(follow ? 1 : 0);
        dirty_ram_mark_executable_range(0x20000, 4);
        const uint32_t code[] = {
            div_(T0, T1),        // 0x80020000
            beq(0, 0, 1),        //   to 0x8002000C
            NOP,
            mflo(T3),            // 0x8002000C
            addu(T0, T0, T3),
            addiu(T2, T2, -1),
            bne(T2, 0, -7),      //   to 0x80020000
            NOP,
        };
        for (uint32_t k = 0; k < sizeof code / sizeof code[0]; ++k) poke(0x80020000u + 4 * k, code[k]);
        c.gpr[T0] = 0x7654321u;
        c.gpr[T1] = 7;
        c.gpr[T2] = 300;
        const uint64_t cycles = psx_get_cycle_count(), executed = g_interp_executed, steps = g_dirty_ram_insns_run,
                       followed = g_interp_transfers_followed;
        EXPECT_EQ(dirty_ram_dispatch(&c, 0x80020000u, 0), 1);
        psx_cyc_batch_flush();
        interp_set_transfer_follow(1);
        return End{psx_get_cycle_count() - cycles, g_interp_executed - executed, g_dirty_ram_insns_run - steps,
                   g_interp_transfers_followed - followed, c.gpr[T2], c.gpr[T3], c.lo, c.hi, c.pc};
    };
    const End loop = run(false), stretch = run(true);
    EXPECT_EQ(loop.followed, 0u);
    EXPECT_GE(stretch.followed, 500u) << "the loop's transfers were not followed";
    EXPECT_EQ(stretch.cycles, loop.cycles);
    EXPECT_EQ(stretch.executed, loop.executed);
    EXPECT_EQ(stretch.steps, loop.steps);
    EXPECT_EQ(stretch.t2, 0u);
    EXPECT_EQ(stretch.t3, loop.t3);
    EXPECT_EQ(stretch.lo, loop.lo);
    EXPECT_EQ(stretch.hi, loop.hi);
    EXPECT_EQ(stretch.pc, 0x80021000u);
    EXPECT_EQ(loop.pc, 0x80021000u);
}

TEST_F(DirtyDispatch, FollowedSegmentsMarkTheirWordsAgainAfterTheirPageLosesItsMarks)
{
    // Loops that store into their own page, which clears the page's exec marks: every word run
    // after the store must be marked again, however the stretch knows the words it ran before.
    // Followed inside the stretch or taken by the route's loop, the same marks and counts.
    constexpr uint32_t T4 = 12, T5 = 13, S0 = 16;
    // first: the page's first bitmap word after the run (bit w: the word at 0x80020000 + 4w),
    // worked out from the last store: the words run after it, and the fall-through to the page end.
    struct Case {
        const char* name;
        std::vector<uint32_t> code;
        uint32_t rounds, first;
    };
    const Case cases[] = {
        {"store on odd rounds, in the segment after a branch not taken",
         {
             addiu(T2, T2, -1),    // 0x80020000
             andi(T3, T2, 1),
             beq(T3, 0, 2),        //   even: to 0x80020014
             NOP,
             sw(0, 0x800, S0),     // 0x80020010
             addu(T0, T0, T2),     // 0x80020014
             bne(T2, 0, -7),       //   to 0x80020000
             NOP,
         },
         40, ~(1u << 4)},
        {"store on even rounds, the last one included",
         {
             addiu(T2, T2, -1),
             andi(T3, T2, 1),
             bne(T3, 0, 2),        //   odd: to 0x80020014
             NOP,
             sw(0, 0x800, S0),
             addu(T0, T0, T2),
             bne(T2, 0, -7),
             NOP,
         },
         40, ~0x1Fu},
        {"store in the loop branch's delay slot",
         {
             addiu(T2, T2, -1),
             addu(T0, T0, T2),
             xor_(T3, T0, T2),
             bne(T2, 0, -4),       //   to 0x80020000
             sw(0, 0x800, S0),
         },
         40, ~0x1Fu},
        // The store's address alternates between this page and another: a round that stores
        // elsewhere leaves the segment's words known marked, and the next one clears them midway.
        {"store into the page midway through a segment known marked",
         {
             addiu(T2, T2, -1),    // 0x80020000
             xor_(T4, T4, T5),     //   odd rounds: 0x80020800, even ones: 0x80030800
             sw(0, 0, T4),
             addu(T0, T0, T2),
             bne(T2, 0, -5),       //   to 0x80020000
             NOP,
         },
         41, ~0x7u},
    };
    struct End {
        uint64_t cycles, executed, steps, followed;
        uint32_t t0, pc;
        std::vector<uint32_t> marks;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto run = [&](bool follow) {
            SetUp();
            interp_set_transfer_follow(follow ? 1 : 0);
            dirty_ram_mark_executable_range(0x20000, 4);
            for (uint32_t w = 0; w < k.code.size(); ++w) poke(0x80020000u + 4 * w, k.code[w]);
            c.gpr[S0] = 0x80020000u;
            c.gpr[T2] = k.rounds;
            c.gpr[T4] = 0x80030800u;
            c.gpr[T5] = 0x00010000u;
            const uint64_t cycles = psx_get_cycle_count(), executed = g_interp_executed,
                           steps = g_dirty_ram_insns_run, followed = g_interp_transfers_followed;
            EXPECT_EQ(dirty_ram_dispatch(&c, 0x80020000u, 0), 1);
            psx_cyc_batch_flush();
            interp_set_transfer_follow(1);
            const uint32_t* page = g_dirty_ram_exec_pc_bitmap + (0x20000u >> 7);
            return End{psx_get_cycle_count() - cycles, g_interp_executed - executed, g_dirty_ram_insns_run - steps,
                       g_interp_transfers_followed - followed, c.gpr[T0], c.pc,
                       std::vector<uint32_t>(page, page + 32)};
        };
        const End loop = run(false), stretch = run(true);
        EXPECT_EQ(loop.followed, 0u);
        EXPECT_GE(stretch.followed, 40u) << "the loop's transfers were not followed";
        EXPECT_EQ(stretch.cycles, loop.cycles);
        EXPECT_EQ(stretch.executed, loop.executed);
        EXPECT_EQ(stretch.steps, loop.steps);
        EXPECT_EQ(stretch.t0, loop.t0);
        EXPECT_EQ(stretch.pc, 0x80021000u);
        EXPECT_EQ(loop.pc, 0x80021000u);
        EXPECT_EQ(loop.marks[0], k.first);
        EXPECT_EQ(stretch.marks, loop.marks);
    }
}

TEST_F(DirtyDispatch, NextRowAfterAPcBeforeALimit)
{
    register_game();
    const struct {
        uint32_t pc, limit, want;
    } cases[] = {
        {0x80011000u, 0x80012000u, 0x80011010u}, // a row at pc itself does not count
        {0x80010FF0u, 0x80011000u, 0x80011000u}, // none before the limit
        {0x80010FF0u, 0x80011004u, 0x80011000u},
        {0x80011010u, 0x80011014u, 0x80011014u},
        {0xA0011014u, 0xA0011100u, 0xA0011020u}, // rows compare physically; pc's segment is kept
        {0x80012000u, 0x80013000u, 0x80013000u}, // a row at the limit is not before it
        {0x80013000u, 0x80014000u, 0x80014000u}, // past the last row
    };
    for (const auto& k : cases)
        EXPECT_EQ(dispatch_game_next_row(k.pc, k.limit), k.want) << std::hex << k.pc << " .. " << k.limit;
    psx_game_register_tables(nullptr, 0, nullptr, 0);
    EXPECT_EQ(dispatch_game_next_row(0x80011000u, 0x80012000u), 0x80012000u);
}

// The recursion limit: PSX_RECURSION_LIMIT below 33 becomes 32, unset is 256.
void enter_at_depth(const char* limit, int32_t depth)
{
    // A folder of this child's own inside the test process's folder (removed with it).
    const auto dir = std::filesystem::path(dispatch_test::bios_path()).parent_path() / ("rec_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    if (chdir(dir.c_str()) != 0) std::_Exit(3);
    if (limit)
        setenv("PSX_RECURSION_LIMIT", limit, 1);
    else
        unsetenv("PSX_RECURSION_LIMIT");
    CPUState c{};
    dispatch_test::reset(&c);
    g_psx_dispatch_depth = depth;
    dirty_ram_dispatch(&c, 0x80000048u, 0);
    std::_Exit(0);
}

TEST(DirtyDispatchDeath, RecursionGuardLimits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The test process's folder, which the children use.
    dispatch_test::bios_path();
    const struct {
        const char* limit;
        int32_t depth;
        int exit_code;
    } cases[] = {{"5", 32, 0}, {"5", 33, 1}, {nullptr, 256, 0}, {nullptr, 257, 1}, {"40", 40, 0}, {"40", 41, 1}};
    for (const auto& k : cases)
        EXPECT_EXIT(enter_at_depth(k.limit, k.depth), ::testing::ExitedWithCode(k.exit_code),
                    k.exit_code ? "recursion guard" : "")
            << (k.limit ? k.limit : "unset") << " depth " << k.depth;
}

}  // namespace
