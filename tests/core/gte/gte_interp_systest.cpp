// The model's vectors run again, this time as MTC2/CTC2, COP2 and MFC2/CFC2 instructions
// through the interpreter; plus the interpreter's view of command latency and stalls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/timing/cycles.h"
#include "core/gte/gte.h"
#include "support/gte_vectors.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp.h"
#include "core/exec/interp_harness.h"

namespace {

using gte_vectors::Vector;

std::vector<Vector> load_vectors() { return gte_vectors::load(GTE_VECTORS_FILE); }

constexpr uint32_t kPc = 0x80010000u;
constexpr uint32_t kT0 = 8;

uint32_t mfc2(uint32_t rt, uint32_t rd) { return 0x48000000u | (rt << 16) | (rd << 11); }
uint32_t cfc2(uint32_t rt, uint32_t rd) { return 0x48400000u | (rt << 16) | (rd << 11); }
uint32_t mtc2(uint32_t rt, uint32_t rd) { return 0x48800000u | (rt << 16) | (rd << 11); }
uint32_t ctc2(uint32_t rt, uint32_t rd) { return 0x48C00000u | (rt << 16) | (rd << 11); }
uint32_t cop2(uint32_t command) { return 0x4A000000u | (command & 0x1FFFFFFu); }

class GteInterp : public ::testing::Test {
protected:
    void SetUp() override {
        psx_harness_reset(&ctx);
        g_psx_icache_active = 0;  // fetch refills would blur the GTE's own cycles
    }
    void run(uint32_t insn) {
        uint32_t next = 0;
        g_unsupported_seen = 0;
        exec_one_fetched(&ctx, kPc, insn, &next);
        ASSERT_EQ(g_unsupported_seen, 0) << std::hex << insn;
    }
    void put(bool ctrl, uint32_t reg, uint32_t value) {
        ctx.gpr[kT0] = value;
        run(ctrl ? ctc2(kT0, reg) : mtc2(kT0, reg));
    }
    uint32_t get(bool ctrl, uint32_t reg) {
        run(ctrl ? cfc2(kT0, reg) : mfc2(kT0, reg));
        return ctx.gpr[kT0];
    }
    CPUState ctx{};
};

TEST_F(GteInterp, InterpretedCommandsMatchTheModel) {
    const std::vector<Vector> vectors = load_vectors();
    ASSERT_FALSE(vectors.empty());
    std::map<uint32_t, int> failed;
    int reported = 0;
    for (const Vector& v : vectors) {
        for (uint32_t r = 0; r < 32; ++r) put(true, r, v.in_ctrl[r]);
        // Registers whose writes have other effects are left to be derived from the rest.
        for (uint32_t r = 0; r < 32; ++r)
            if (r != 15 && r != 23 && r != 28 && r != 29 && r != 31) put(false, r, v.in_data[r]);
        run(cop2(v.command));
        std::string diff;
        for (uint32_t r = 0; r < 32; ++r) {
            const uint32_t d = get(false, r), c = get(true, r);
            char b[96];
            if (d != v.out_data[r]) {
                std::snprintf(b, sizeof b, " data %u got %08X want %08X", r, d, v.out_data[r]);
                diff += b;
            }
            if (c != v.out_ctrl[r]) {
                std::snprintf(b, sizeof b, " ctrl %u got %08X want %08X", r, c, v.out_ctrl[r]);
                diff += b;
            }
        }
        if (!diff.empty()) {
            ++failed[v.command & 0x3F];
            if (reported++ < 10) ADD_FAILURE() << "command " << std::hex << v.command << ":" << diff;
        }
    }
    for (const auto& [op, n] : failed) ADD_FAILURE() << "command 0x" << std::hex << op << ": " << std::dec << n << " vectors differ";
}

// Each interpreted instruction costs its one-cycle step; a read right behind a command waits
// until the command is done, a second command waits for the first, and so does a write.
// Charges go straight to the counter here (no batch), and every phase starts without
// absorb credit, so the figures are the GTE's rules alone.
TEST_F(GteInterp, ReadsAndCommandsWaitForTheLatency) {
    const int32_t saved_mode = g_event_step_conservative;
    psx_cyc_set_conservative(1);
    auto phase = [this]() {
        psx_cyc_batch_flush();
        for (auto& a : ctx.read_absorb) a = 0;
        ctx.read_absorb_which = 0;
        ctx.load_delay_reg = 0x20;
        ctx.load_delay_absorb = 0;
        return psx_get_cycle_count();
    };
    const std::pair<uint32_t, uint32_t> table[] = {{0x01, 14}, {0x06, 7}, {0x13, 18}, {0x16, 43},
                                                   {0x28, 4},  {0x30, 22}, {0x3F, 38}, {0x2D, 4}};
    for (const auto& [op, latency] : table) {
        const uint64_t t0 = phase();
        run(cop2(op | (1u << 19)));
        EXPECT_EQ(psx_get_cycle_count() - t0, 1u) << "issue to an idle GTE, command " << op;
        EXPECT_EQ(ctx.gte_ready_cycle, psx_cycle_count + latency);
        run(mfc2(kT0, 24));
        EXPECT_EQ(psx_get_cycle_count() - t0, latency + 1u) << "MFC2 behind command " << op;
        EXPECT_EQ(ctx.load_delay_absorb, latency - 1u) << "the wait becomes the register's credit";
        EXPECT_EQ(ctx.gte_ready_cycle, psx_cycle_count);

        const uint64_t t1 = phase();
        run(cop2(op | (1u << 19)));
        run(cop2(0x28));
        EXPECT_EQ(psx_get_cycle_count() - t1, latency + 1u) << "command behind command " << op;
        EXPECT_EQ(ctx.gte_ready_cycle, psx_cycle_count + 4u);

        const uint64_t t2 = phase();
        put(false, 9, 1);
        EXPECT_EQ(psx_get_cycle_count() - t2, 4u) << "MTC2 behind SQR";
        const uint64_t t3 = phase();
        put(false, 9, 1);
        EXPECT_EQ(psx_get_cycle_count() - t3, 1u) << "MTC2 to an idle GTE";
    }
    psx_cyc_set_conservative(saved_mode);
}

}  // namespace
