// Runs the independently modelled vectors (gte_reference_model.py) through gte_execute and
// compares every data and control register, FLAG included.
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

namespace {

using gte_vectors::Vector;

// Indexed by register number and used only in failure messages, so the order must follow the
// register file.
const char* const kDataNames[32] = {"VXY0", "VZ0",  "VXY1", "VZ1",  "VXY2", "VZ2",  "RGBC", "OTZ",
                                    "IR0",  "IR1",  "IR2",  "IR3",  "SXY0", "SXY1", "SXY2", "SXYP",
                                    "SZ0",  "SZ1",  "SZ2",  "SZ3",  "RGB0", "RGB1", "RGB2", "RES1",
                                    "MAC0", "MAC1", "MAC2", "MAC3", "IRGB", "ORGB", "LZCS", "LZCR"};
const char* const kCtrlNames[32] = {"RT11RT12", "RT13RT21", "RT22RT23", "RT31RT32", "RT33", "TRX", "TRY",
                                    "TRZ",      "L11L12",   "L13L21",   "L22L23",   "L31L32", "L33", "RBK",
                                    "GBK",      "BBK",      "LR1LR2",   "LR3LG1",   "LG2LG3", "LB1LB2",
                                    "LB3",      "RFC",      "GFC",      "BFC",      "OFX",    "OFY", "H",
                                    "DQA",      "DQB",      "ZSF3",     "ZSF4",     "FLAG"};

std::vector<Vector> load_vectors() { return gte_vectors::load(GTE_VECTORS_FILE); }

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// The registers are stored straight into the context, not through gte_write_data. Writes to
// registers such as SXYP or IRGB change other registers too, which would disturb the prepared
// input. The results are read from the arrays in the same raw way.
TEST(GteReference, EveryCommandMatchesTheModelRegisterForRegister) {
    const std::vector<Vector> vectors = load_vectors();
    ASSERT_FALSE(vectors.empty()) << "no vectors in " << GTE_VECTORS_FILE;

    std::map<uint32_t, int> seen, failed;
    int reported = 0;
    for (const Vector& v : vectors) {
        // A new context for each vector keeps one command's results and busy time out of the next.
        CPUState ctx{};
        for (int i = 0; i < 32; ++i) {
            ctx.cop2_data[i] = v.in_data[i];
            ctx.cop2_ctrl[i] = v.in_ctrl[i];
        }
        gte_execute(&ctx, v.command);
        // The low six bits select the command; the bits above are its options, so variants of one
        // command are counted together.
        const uint32_t op = v.command & 0x3F;
        ++seen[op];
        std::string diff;
        for (int i = 0; i < 32; ++i) {
            if (ctx.cop2_data[i] != v.out_data[i])
                diff += std::string(" ") + kDataNames[i] + " got " + hex(ctx.cop2_data[i]) + " want " +
                        hex(v.out_data[i]);
            if (ctx.cop2_ctrl[i] != v.out_ctrl[i])
                diff += std::string(" ") + kCtrlNames[i] + " got " + hex(ctx.cop2_ctrl[i]) + " want " +
                        hex(v.out_ctrl[i]);
        }
        if (!diff.empty()) {
            ++failed[op];
            // Only the first 20 mismatches are printed in full, to keep the log readable. The
            // totals per command at the end still include the rest.
            if (reported++ < 20) ADD_FAILURE() << "command " << hex(v.command) << ":" << diff;
        }
    }
    // Guards against a vector file that silently lacks a command. The latency table below also has
    // 22 entries, so a new command needs both.
    EXPECT_EQ(seen.size(), 22u) << "every implemented command has vectors";
    for (const auto& [op, n] : failed) ADD_FAILURE() << "command " << hex(op) << ": " << n << " of " << seen[op] << " vectors differ";
}

// Latencies of the command table (cycles), by command number.
TEST(GteReference, EachCommandOccupiesTheGteForItsLatency) {
    const std::pair<uint32_t, uint32_t> table[] = {
        {0x01, 14}, {0x06, 7},  {0x0C, 5},  {0x10, 7},  {0x11, 7},  {0x12, 7},  {0x13, 18}, {0x14, 12},
        {0x16, 43}, {0x1B, 16}, {0x1C, 10}, {0x1E, 13}, {0x20, 29}, {0x28, 4},  {0x29, 7},  {0x2A, 16},
        {0x2D, 4},  {0x2E, 4},  {0x30, 22}, {0x3D, 4},  {0x3E, 4},  {0x3F, 38},
    };
    for (const auto& [op, latency] : table) {
        CPUState ctx{};
        // The cycle counter is global and may hold any value by now. A ready cycle of 0 is never
        // ahead of it, so the GTE counts as idle.
        ctx.gte_ready_cycle = 0;
        const uint64_t before = psx_cycle_count;
        gte_execute(&ctx, op | (1u << 19));
        EXPECT_EQ(psx_cycle_count, before) << "an idle GTE charges nothing, command " << hex(op);
        // Issuing only records when the result will be ready: command 0x01 started at cycle 100
        // sets 114 and leaves the counter at 100. The waiting is charged to whatever uses the GTE
        // too early.
        EXPECT_EQ(ctx.gte_ready_cycle, psx_cycle_count + latency) << "command " << hex(op);
    }
}

}  // namespace
