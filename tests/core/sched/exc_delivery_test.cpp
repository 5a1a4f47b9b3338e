// Exception delivery at the interrupt check: EPC/CAUSE/SR as the R3000A sets
// them, the vector from the kernel stub, the register restore, the cooldown
// and the nesting gate.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/timing/cycles.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "core/sched/scheduler.h"
#include "support/sched_machine.h"

namespace {

// The stub's LUI/ADDIU pair must add up to this address: 0x80000000 + 0x2000. Moving the handler
// means changing the stub's immediate too.
constexpr uint32_t kHandler = 0x80002000u;
constexpr uint32_t kResume = 0x80001000u;

// Kernel stub at 0x80000080: lui k0, 0x8000 ; addiu k0, k0, 0x2000 ; jr k0 ; nop.
void install_stub() { sched_test::poke(0x80000080u, {0x3C1A8000u, 0x275A2000u, 0x03400008u, 0}); }

// Guest handler: store k0, SR, CAUSE; clobber t2; acknowledge everything;
// return to EPC with RFE in the delay slot.
void install_guest_handler() {
    install_stub();
    // The order matters: k0 is stored first because the later mfc0 reuses it for EPC. SR is read
    // before RFE pops it, so the word at 0x200 shows the pushed state. Results go to low RAM
    // through r0, which leaves no base register to set up.
    sched_test::poke(kHandler, {0xAC1A0208u,   // sw k0, 0x208(zero)
                                0x40086000u,   // mfc0 t0, SR
                                0x40096800u,   // mfc0 t1, CAUSE
                                0xAC080200u,   // sw t0, 0x200(zero)
                                0xAC090204u,   // sw t1, 0x204(zero)
                                0x240A0005u,   // addiu t2, zero, 5
                                0x3C1B1F80u,   // lui k1, 0x1F80
                                0xAF601070u,   // sw zero, 0x1070(k1)
                                0x401A7000u,   // mfc0 k0, EPC
                                0,             // nop
                                0x03400008u,   // jr k0
                                0x42000010u}); // rfe
}

class ExcDelivery : public ::testing::Test {
protected:
    CPUState ctx{};
    void SetUp() override {
        sched_test::reset(&ctx);
        // Restarting the sequence makes a test's first delivery land in g_irqctx_ring[0], which
        // the tests read by fixed index.
        g_irqctx_seq = 0;
    }
    // The host backend is global and its handler captures a test body's locals by reference, so it
    // is detached before the next test runs.
    void TearDown() override { psx_bios_activate(nullptr); }
    // Writing i_stat and i_mask directly bypasses the bus, so CAUSE IP2 has to be refreshed by
    // hand. Other CAUSE bits are kept, so software bits are set after this call.
    void pend(uint32_t stat, uint32_t mask) {
        i_stat = stat;
        i_mask = mask;
        psx_irq_refresh_cause_ip2();
    }
};

TEST_F(ExcDelivery, VblankDeliveryRunsTheStubHandlerAndResumes) {
    install_guest_handler();
    pend(1, 1);
    // 0x401 is IEc (bit 0) plus IM2 (bit 10), which lets the hardware line through.
    ctx.cop0[PSX_COP0_SR] = 0x401;
    ctx.gpr[10] = 0x77;
    psx_check_interrupts_at(&ctx, kResume);
    EXPECT_EQ(sched_test::ram_word(0x208), kHandler) << "k0 holds the vector at handler entry";
    // Exception entry shifts the low six SR bits left by two, so 0x401 becomes 0x404 with IM2
    // unchanged. RFE shifts them back, giving the 0x401 checked below.
    EXPECT_EQ(sched_test::ram_word(0x200), 0x404u) << "IEc/KUc pushed";
    // Mask 0x7C selects the ExcCode field, bits 2 to 6, and leaves out IP2, which is set while the
    // line is pending.
    EXPECT_EQ(sched_test::ram_word(0x204) & 0x7Cu, 0u) << "exception code 0";
    EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], kResume);
    EXPECT_EQ(ctx.pc, kResume);
    // The guest handler loads 5 into t2 (gpr 10), so 0x77 can only come from the saved registers.
    EXPECT_EQ(ctx.gpr[10], 0x77u) << "registers put back after RFE";
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(g_irq_deliver_count, 1u);
    EXPECT_EQ(g_vblank_deliver_count, 1u);
    EXPECT_EQ(psx_interrupt_last_outcome(), 0x100u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    ASSERT_EQ(g_irqctx_seq, 1u);
    EXPECT_EQ(g_irqctx_ring[0].escape_reason, 1u);
    EXPECT_EQ(g_irqctx_ring[0].restored, 1u);
}

TEST_F(ExcDelivery, MaskedBySrTakesTheFastPathButSoftwareInterruptsAreDelivered) {
    install_guest_handler();
    pend(1, 1);
    ctx.cop0[PSX_COP0_SR] = 0x001; // IM2 clear
    psx_check_interrupts_at(&ctx, kResume);
    EXPECT_EQ(g_irq_deliver_count, 0u);
    uint64_t fast_sr = 0;
    psx_interrupt_check_path_diag(nullptr, &fast_sr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(fast_sr, 1u);

    // With the hardware line gone, software interrupt 0 is the sole cause left. SR 0x101 is IEc
    // plus its mask bit 8, and entry pushes it to 0x104.
    pend(0, 0);
    ctx.cop0[PSX_COP0_CAUSE] |= 0x100u;
    ctx.cop0[PSX_COP0_SR] = 0x101;
    psx_check_interrupts_at(&ctx, kResume);
    EXPECT_EQ(g_irq_deliver_count, 1u);
    EXPECT_EQ(sched_test::ram_word(0x200), 0x104u);
}

TEST_F(ExcDelivery, NoResumePcUsesTheSentinel) {
    install_guest_handler();
    // A nonzero word is planted first, so the zero read back proves the delivery wrote the NOP and
    // was not just finding empty RAM.
    sched_test::poke(0x80000048u, {0xFFFFFFFFu});
    pend(1, 1);
    ctx.cop0[PSX_COP0_SR] = 0x401;
    ctx.gpr[10] = 0x99;
    // This form takes no resume address, so EPC gets the sentinel and the handler's jr k0 goes
    // there.
    psx_check_interrupts(&ctx);
    EXPECT_EQ(sched_test::ram_word(0x48), 0u) << "a NOP at the sentinel";
    EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], PSX_EXCEPTION_SENTINEL);
    ASSERT_EQ(g_irqctx_seq, 1u);
    EXPECT_EQ(g_irqctx_ring[0].epc, PSX_EXCEPTION_SENTINEL);
    EXPECT_EQ(g_irqctx_ring[0].escape_reason, 3u);
    EXPECT_EQ(ctx.gpr[10], 0x99u) << "a sentinel exit always restores";
    EXPECT_EQ(psx_get_in_exception(), 0);
}

// Backends written on the host for delivery paths guest code cannot show.
std::function<void(CPUState*, uint32_t)> g_host_handler;
void host_dispatch(CPUState* c, uint32_t t) { g_host_handler(c, t); }
// Both dispatch entries lead to the same handler, so a test sees the target whichever one the
// delivery uses.
void host_dispatch_call(CPUState* c, uint32_t t, uint32_t) { g_host_handler(c, t); }
PsxBiosImage g_host_image{0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "HOST", 1};
PsxBiosBackend g_host_backend{&g_host_image, host_dispatch, host_dispatch_call, nullptr, 0};

TEST_F(ExcDelivery, VectorChoiceBevRomOrKernelStub) {
    struct Case {
        uint32_t sr;
        uint32_t stub_addiu;
        uint32_t vector;
        uint32_t reg, reg_value;
    } cases[] = {
        {0x00400401u, 0x275A2000u, 0xBFC00180u, 26, 0x1234u},   // BEV: ROM vector, k0 untouched
        {0x00000401u, 0x275A2000u, 0x80002000u, 26, 0x80002000u}, // stub loads k0
        {0x00000401u, 0x241AA000u, 0x7FFFA000u, 26, 0x7FFFA000u}, // sign-extended low half
        {0x00000401u, 0x24002000u, 0x80002000u, 0, 0},            // ADDIU to r0 writes nothing
    };
    // The first dispatched target is already the final vector, so the stub's two words are read
    // for their value and not run. The low half is sign-extended before the sum: 0x80000000 +
    // 0xFFFFA000 wraps to 0x7FFFA000.
    for (const Case& k : cases) {
        sched_test::reset(&ctx);
        psx_bios_activate(&g_host_backend);
        sched_test::poke(0x80000080u, {0x3C1A8000u, k.stub_addiu});
        std::vector<uint32_t> targets;
        uint32_t seen_reg = 0;
        g_host_handler = [&](CPUState* c, uint32_t t) {
            targets.push_back(t);
            seen_reg = c->gpr[k.reg];
            i_stat = 0;
            c->pc = 0;
        };
        // A marker in k0 tells the BEV row, which must leave it alone, from the stub rows that
        // load it.
        ctx.gpr[26] = 0x1234u;
        pend(1, 1);
        ctx.cop0[PSX_COP0_SR] = k.sr;
        psx_check_interrupts_at(&ctx, kResume);
        ASSERT_EQ(targets.size(), 1u) << std::hex << k.sr;
        EXPECT_EQ(targets[0], k.vector);
        EXPECT_EQ(seen_reg, k.reg_value);
    }
}

TEST_F(ExcDelivery, CooldownFollowsWhatTheHandlerAcknowledged) {
    struct Case {
        uint32_t stat, mask, ack;
        uint64_t cooldown; // 0 = none
    } cases[] = {
        {0x01u, 0x01u, 0x00u, 0x2000u}, // nothing acknowledged
        {0x81u, 0x81u, 0x80u, 0},       // SIO acknowledged: no cooldown
        {0x01u, 0x01u, 0x01u, 0x80u},   // acknowledged, nothing pending
    };
    for (const Case& k : cases) {
        sched_test::reset(&ctx);
        psx_bios_activate(&g_host_backend);
        int runs = 0;
        g_host_handler = [&](CPUState* c, uint32_t) {
            ++runs;
            i_stat &= ~k.ack;
            c->pc = 0;
        };
        pend(k.stat, k.mask);
        ctx.cop0[PSX_COP0_SR] = 0x401;
        psx_check_interrupts_at(&ctx, kResume);
        ASSERT_EQ(runs, 1);
        // The deadline is compared with the clock as it stands after the handler returned; this
        // host handler charges no cycles itself.
        const uint64_t now = psx_get_cycle_count();
        EXPECT_EQ(psx_exception_cooldown_until(), k.cooldown ? now + k.cooldown : 0u) << std::hex << k.stat;
        // The handler changed i_stat directly, so IP2 must be brought up to date before the second
        // check.
        psx_irq_refresh_cause_ip2();
        psx_check_interrupts_at(&ctx, kResume);
        if (k.cooldown == 0x2000u) {
            EXPECT_EQ(runs, 1);
            EXPECT_EQ(psx_interrupt_last_outcome(), 0x202u);
        } else if (k.cooldown == 0) {
            EXPECT_EQ(runs, 2) << "a new delivery follows at once";
        }
    }
}

TEST_F(ExcDelivery, NestingGateAllowsDepthOneWithIecOnly) {
    psx_bios_activate(&g_host_backend);
    std::vector<int32_t> depths;
    std::vector<uint16_t> inner_outcomes;
    // The line is not acknowledged, so each nested check still finds it pending. The first check
    // runs the handler at depth 1, whose own check runs it again at depth 2, and the check made
    // there is refused.
    g_host_handler = [&](CPUState* c, uint32_t) {
        depths.push_back(psx_exception_nest_depth());
        // Entry cleared IEc, so without this the inner check would be stopped by SR and not by the
        // depth gate.
        c->cop0[PSX_COP0_SR] |= 0x401u; // the handler re-enables interrupts
        psx_check_interrupts_at(c, kHandler + 0x40);
        inner_outcomes.push_back(psx_interrupt_last_outcome());
        c->pc = 0;
    };
    pend(1, 1);
    ctx.cop0[PSX_COP0_SR] = 0x401;
    psx_check_interrupts_at(&ctx, kResume);
    ASSERT_EQ(depths.size(), 2u);
    EXPECT_EQ(depths[0], 1);
    EXPECT_EQ(depths[1], 2);
    ASSERT_EQ(inner_outcomes.size(), 2u);
    // The innermost check returns first, so index 0 holds the depth 2 result.
    EXPECT_EQ(inner_outcomes[0], 0x201u) << "depth 2 blocks a third delivery";
    EXPECT_EQ(g_nestgate_depth, 1u);
    EXPECT_EQ(psx_exception_nest_depth(), 0);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(ExcDelivery, DeliveryNeededGateAndCheckedAtCurrentCycle) {
    pend(0, 1);
    ctx.cop0[PSX_COP0_SR] = 0x401;
    EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 0);
    pend(1, 1);
    EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 1);
    ctx.cop0[PSX_COP0_SR] = 0x400;
    EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 0);
    uint64_t v[6];
    psx_interrupt_delivery_diag(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    // These counters reflect the three calls above, so another call in this test can change them.
    EXPECT_EQ(v[1], 1u);
    EXPECT_EQ(v[2], 1u);
    EXPECT_EQ(v[3], 1u);

    pend(0, 0);
    // No check has been made at kResume yet; arming the resume address then sets both latches to
    // it.
    EXPECT_EQ(psx_interrupts_checked_at_current_cycle(kResume), 0);
    psx_irq_arm_compiled_resume_pc(kResume);
    EXPECT_EQ(psx_last_irq_check_pc(), kResume);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), kResume);
    psx_irq_clear_resume_latches();
    // All ones stands for no check made, since the cycle count does not reach it in practice.
    EXPECT_EQ(psx_last_irq_check_cycle(), ~0ull);
}

} // namespace
