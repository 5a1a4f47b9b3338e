// Resampler speed on the front end's road: stereo 44.1 kHz pushed in one video frame's 735
// frames, pulled at 48 kHz in the audio device's 1024-frame requests, the ring kept near its
// target. Reports output seconds per host second.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/frontend/audio/resampler.h"

int main()
{
    RabConfig cfg;
    rab_config_defaults(&cfg);
    cfg.input_rate = 44100.0;
    cfg.output_rate = 48000.0;
    RabState st{};
    if (rab_init(&st, &cfg) != 0) return 1;

    std::vector<int16_t> in(2 * 735 * 16), out(2 * 1024);
    for (size_t n = 0; n < in.size() / 2; ++n) {
        in[2 * n] = static_cast<int16_t>(12000 * std::sin(0.0713 * static_cast<double>(n)));
        in[2 * n + 1] = static_cast<int16_t>(9000 * std::sin(0.0291 * static_cast<double>(n)));
    }
    // Prime to the target, then alternate as the main thread and the audio thread do.
    for (int k = 0; k < 11; ++k) rab_push(&st, in.data() + 2 * 735 * k, 735);

    const double seconds = 120.0;
    const uint64_t want = static_cast<uint64_t>(seconds * 48000.0);
    double owed = 0;
    size_t block = 0;
    volatile uint32_t sink = 0;
    const auto t0 = std::chrono::steady_clock::now();
    while (st.stats.frames_pulled < want) {
        rab_pull(&st, out.data(), 1024);
        sink = sink + static_cast<uint16_t>(out[0] ^ out[2047]);
        for (owed += 1024.0 * 44100.0 / 48000.0; owed >= 735.0; owed -= 735.0) {
            rab_push(&st, in.data() + 2 * 735 * block, 735);
            block = (block + 1) % 16;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (st.stats.underruns != 0 || st.stats.overruns != 0) {
        std::fprintf(stderr, "bench_resampler: %llu underruns, %llu overruns\n",
                     static_cast<unsigned long long>(st.stats.underruns),
                     static_cast<unsigned long long>(st.stats.overruns));
        return 1;
    }
    std::printf("bench: resampler_realtime_factor: %.0f x\n", static_cast<double>(st.stats.frames_pulled) / 48000.0 / wall);
    rab_free(&st);
    return 0;
}
