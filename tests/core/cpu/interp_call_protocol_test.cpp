// Calls between interpreted and compiled code: the call contract, the
// non-local call and the decodability test the interpreter uses.
#include <gtest/gtest.h>

#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/exec/interp_harness.h"

namespace {

class CallProtocol : public ::testing::Test {
protected:
    CPUState c{};
    void SetUp() override {
        psx_harness_reset(&c);
        g_psx_call_bail = 0;
    }
};

TEST_F(CallProtocol, ContractHoldsWhenTheCalleeReturnsProperly) {
    c.gpr[29] = 0x801FFF00;
    c.gpr[31] = 0x80012008;
    EXPECT_EQ(psx_call_contract(&c, 0x80012008, 0x801FFF00), 0);
    EXPECT_EQ(psx_call_contract(&c, 0xA0012008, 0x801FFF00), 0) << "compared in the low 29 bits";
    EXPECT_EQ(g_psx_call_bail, 0);
}

TEST_F(CallProtocol, ABrokenContractRaisesTheBail) {
    c.gpr[29] = 0x801FFE00; // the callee left another stack pointer
    c.gpr[31] = 0x80012008;
    const uint64_t first = g_psx_bail_first;
    EXPECT_EQ(psx_call_contract(&c, 0x80012008, 0x801FFF00), 1);
    EXPECT_EQ(g_psx_call_bail, 1);
    EXPECT_EQ(c.pc, 0x80012008u);
    EXPECT_EQ(g_psx_bail_first, first + 1);

    // Unwinding reaches the frame it belongs to: the bail is resolved there.
    c.gpr[29] = 0x801FFF00;
    c.pc = 0x80012008;
    const uint64_t resolved = g_psx_bail_resolved;
    EXPECT_EQ(psx_call_contract(&c, 0x80012008, 0x801FFF00), 0);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(c.pc, 0u);
    EXPECT_EQ(g_psx_bail_resolved, resolved + 1);
}

TEST_F(CallProtocol, NonLocalCallWithNothingToRunContinuesAfterTheCall) {
    uint32_t next = 0;
    EXPECT_EQ(dispatch_nonlocal_call(&c, 0x800000A0, 0x80012008, &next), 0);
    EXPECT_EQ(next, 0x80012008u);
    EXPECT_EQ(c.pc, 0u);
    EXPECT_EQ(g_nl_exit_code, 13);
}

TEST_F(CallProtocol, DecodableWords) {
    struct {
        uint32_t w;
        int ok;
    } cases[] = {
        {0x00000000, 1},               // sll (nop)
        {0x00000001, 0},               // SPECIAL 1
        {0x0000000C, 1},               // syscall
        {0x0000000E, 0},               // SPECIAL 14
        {0x00000021, 1},               // addu
        {0x0000002B, 1},               // sltu
        {0x0000002C, 0},               // SPECIAL 44
        {0x04100000, 1},               // bltzal
        {0x04020000, 0},               // REGIMM rt 2
        {0x08000000, 1},               // j
        {0x24000000, 1},               // addiu
        {0x44000000, 0},               // COP1
        {0x48000000, 1},               // COP2
        {0x8C000000, 1},               // lw
        {0x9C000000, 0},               // opcode 39
        {0xAC000000, 1},               // sw
        {0xC8000000, 1},               // lwc2
        {0xE8000000, 1},               // swc2
        {0xEC000000, 0},               // above 0xEC000000
        {0xFFFFFFFD, 0},               // the filler patterns
        {0xFFFFFFFF, 0},
    };
    for (const auto& k : cases) EXPECT_EQ(dirty_ram_word_looks_decodable(k.w), k.ok) << std::hex << k.w;
}

TEST_F(CallProtocol, GameTextWindow) {
    EXPECT_EQ(psx_game_address_in_text(0x80037FFC), 1);
    EXPECT_EQ(psx_game_address_in_text(0x80038000), 0);
    EXPECT_EQ(psx_game_address_in_text(0x8000FFFC), 0);
    EXPECT_EQ(psx_game_address_in_text(0x00010000), 1);
    EXPECT_EQ(psx_game_address_in_text(0xA0020000), 1);
}

} // namespace
