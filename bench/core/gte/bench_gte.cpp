// GTE command throughput: RTPT + NCLIP + AVSZ3 + NCDT through gte_execute, the mix of a
// lit, depth-cued triangle. The ready cycle is cleared before each command so the figure is
// the GTE's own cost, not the cycle model's waits.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "core/gte/gte.h"

namespace {

void setup(CPUState& ctx) {
    // A rotation of about 30 degrees around Y (Q12), a translation pushing the triangle in
    // front of the camera, and ordinary light, colour and depth-cue settings.
    const uint32_t ctrl[32] = {
        0x00000DDB, 0x00000800, 0x00000000, 0xF8000000, 0x00000DDB, 0, 0, 0x1000,
        0x0B500B50, 0x00000000, 0x0B500000, 0x0B500000, 0x00000000, 0x100, 0x80, 0x40,
        0x10001000, 0x00000000, 0x00001000, 0x00000000, 0x1000, 0x800, 0x800, 0x800,
        160 << 16, 120 << 16, 300, static_cast<uint32_t>(-0x40), 0x01400000, 0x155, 0x100, 0};
    for (uint32_t r = 0; r < 32; ++r) gte_write_ctrl(&ctx, r, ctrl[r]);
    const uint32_t data[7] = {0x00400040, 0x0080, 0xFFC00040, 0x0100, 0x0040FFC0, 0x00C0, 0x30808080};
    for (uint32_t r = 0; r < 7; ++r) gte_write_data(&ctx, r, data[r]);
}

}  // namespace

int main() {
    CPUState ctx{};
    setup(ctx);
    const uint32_t commands[4] = {0x0280030, 0x1400006, 0x158002D, 0x0F80016};
    const uint32_t sf = 1u << 19;
    const uint64_t rounds = 2000000;
    uint32_t sink = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < rounds; ++i) {
        for (uint32_t c : commands) {
            ctx.gte_ready_cycle = 0;
            gte_execute(&ctx, c | sf);
        }
        sink ^= ctx.cop2_data[7] ^ ctx.cop2_data[22];
        // keep the vertices moving so no command sees a constant input
        ctx.cop2_data[1] = (ctx.cop2_data[1] + 1) & 0x1FF;
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    const double mcmd = static_cast<double>(rounds * 4) / seconds / 1e6;
    std::printf("bench: gte_commands: %.1f Mcmd/s\n", mcmd);
    std::fprintf(stderr, "(checksum %08X)\n", sink);
    return 0;
}
