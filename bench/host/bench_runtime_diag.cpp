// The cost of the runtime cadence diagnostics on the road a user's run takes: psxvarnok-game
// --headless on the demo disc, in alternating blocks with PSX_RUNTIME_PERF_DIAG off and on (a
// cadence line every 250 ms and a bench window); the figure is the median over the pairs of
// each pair's loss of guest frames per host second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/process.h"

namespace {

constexpr double kBlockSeconds = 3.0;
constexpr int kPairs = 7;

struct Block {
    double frames = 0, seconds = 0;
};

Block run_block(bool diag)
{
    const char* argv[] = {PSX_GAME_BIN, "--headless", "--game", PSX_DEMO_GAME_TOML, "--disc", PSX_DEMO_DISC_CUE,
                          nullptr};
    const char* on[] = {"PSX_RUN_STATS=0", "PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=250",
                        "PSX_BENCH_WINDOW=100:1000000", nullptr};
    const char* off[] = {"PSX_RUN_STATS=0", nullptr};
    std::vector<char> out(4 << 20);
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = psx_platform_run(argv, diag ? on : off, kBlockSeconds, out.data(), out.size());
    Block b;
    b.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const char* line = std::strstr(out.data(), "[run stats] frames=");
    if (rc != 0 || !line || (diag && !std::strstr(out.data(), "psxvarnok: runtime cadence: "))) {
        std::fprintf(stderr, "bench_runtime_diag: run failed (status %d)\n", rc);
        return Block{};
    }
    b.frames = std::strtod(line + std::strlen("[run stats] frames="), nullptr);
    return b;
}

}  // namespace

int main()
{
    std::vector<double> losses;
    for (int i = 0; i < kPairs; ++i) {
        // Alternate which side goes first so a drift of the machine's speed falls on both.
        Block side[2];
        for (int k = 0; k < 2; ++k) {
            const bool diag = (i + k) % 2 == 1;
            side[diag] = run_block(diag);
            if (side[diag].seconds == 0) return 1;
        }
        const double off = side[0].frames / side[0].seconds, on = side[1].frames / side[1].seconds;
        losses.push_back((off - on) / off * 100.0);
    }
    std::sort(losses.begin(), losses.end());
    std::printf("bench: runtime_diag_overhead: %.2f %%\n", losses[losses.size() / 2]);
    return 0;
}
