// Movie-decoder throughput: 24-bit macroblocks decoded per host second, including draining
// the output. A 320x240 frame is 300 macroblocks; real time at 30 frames/s is 9000 MB/s.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "core/timing/cycles.h"
#include "devices/mdec/mdec.h"

namespace {

constexpr int32_t kData = 0x1F801820;

// Each command word must be followed by its full table before the next command: 32 words for the
// 128 quantiser bytes, then 32 words for the 64 signed halfwords of the transform matrix.
void load_tables() {
    mdec_write(kData, 0x40000001u);
    for (int i = 0; i < 32; i++) {
        uint32_t w = 0;
        // The remainder is taken before the halving, so values run from 2 to 33 and the second 64
        // bytes repeat the first. For i = 1 the bytes are 4, 4, 5, 5, giving 0x05050404.
        for (int b = 0; b < 4; b++) w |= static_cast<uint32_t>(2 + (4 * i + b) % 64 / 2) << (8 * b);
        mdec_write(kData, w);
    }
    mdec_write(kData, 0x60000000u);
    const double pi = std::acos(-1.0);
    int16_t m[64];
    // Row u is a cosine basis function. The constant row comes to 23170, and the largest other
    // entry is about 32138, so the values fit in 16 bits.
    for (int u = 0; u < 8; u++)
        for (int x = 0; x < 8; x++)
            m[8 * u + x] = static_cast<int16_t>(std::lround(65536.0 * (u ? 0.5 : std::sqrt(0.125)) *
                                                            std::cos((2 * x + 1) * u * pi / 16.0)));
    // Each half is narrowed to unsigned first; otherwise a negative low entry would sign-extend
    // over the high one.
    for (int i = 0; i < 64; i += 2)
        mdec_write(kData, static_cast<uint16_t>(m[i]) | (static_cast<uint32_t>(static_cast<uint16_t>(m[i + 1])) << 16));
}

// One frame's worth of macroblocks with a typical coefficient density: a DC word and a
// handful of low-frequency AC terms per block.
std::vector<uint16_t> make_frame(int macroblocks, std::mt19937& rng) {
    std::vector<uint16_t> hw;
    for (int mb = 0; mb < macroblocks; mb++) {
        // A colour macroblock has six blocks: two of chroma and four of luma.
        for (int b = 0; b < 6; b++) {
            hw.push_back(static_cast<uint16_t>((2u << 10) | (rng() & 0x3FF)));
            // Gives 4 to 15 terms. With at most three positions per term k ends no higher than 45,
            // inside the block's 63 AC positions.
            const int ac = 4 + static_cast<int>(rng() % 12);
            int k = 0;
            for (int i = 0; i < ac && k < 50; i++) {
                const uint32_t run = rng() % 3;
                k += static_cast<int>(run) + 1;
                // The subtraction may wrap, but the mask keeps the ten-bit two's complement value:
                // a remainder of 0 becomes -32, stored as 0x3E0.
                hw.push_back(static_cast<uint16_t>((run << 10) | ((rng() % 64 - 32) & 0x3FF)));
            }
            hw.push_back(0xFE00);
        }
    }
    // Two halfwords make one word, so an odd count is padded with another end code.
    if (hw.size() % 2) hw.push_back(0xFE00);
    return hw;
}

}  // namespace

int main() {
    mdec_init();
    load_tables();
    std::mt19937 rng(12345);
    const int kMacroblocks = 300;
    const std::vector<uint16_t> frame = make_frame(kMacroblocks, rng);
    std::vector<uint32_t> words(frame.size() / 2 + 1);
    const uint32_t nwords = static_cast<uint32_t>(frame.size() / 2);
    words[0] = 0x30000000u | nwords;  // decode, 24-bit, unsigned
    for (uint32_t i = 0; i < nwords; i++) words[1 + i] = frame[2 * i] | (static_cast<uint32_t>(frame[2 * i + 1]) << 16);
    // One macroblock is 16 x 16 pixels of 3 bytes, or 768 bytes, so a frame needs 57,600 words.
    std::vector<uint32_t> out(kMacroblocks * 768 / 4);

    uint64_t checksum = 0;
    auto run_frame = [&] {
        // Input goes in before output is drained, and the checksum uses both counts and a decoded
        // word so that the work has a visible result.
        const uint32_t taken = mdec_dma_write_words(words.data(), static_cast<uint32_t>(words.size()));
        const uint32_t n = mdec_dma_read_words(out.data(), static_cast<uint32_t>(out.size()));
        checksum += taken + n + out[n / 2];
    };
    for (int i = 0; i < 5; i++) run_frame();  // warm-up
    int frames = 0;
    const auto t0 = std::chrono::steady_clock::now();
    double secs = 0;
    do {
        // The clock is read once per 20 frames, which keeps its cost small beside the decoding.
        for (int i = 0; i < 20; i++) run_frame();
        frames += 20;
        secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } while (secs < 1.0);
    const double mbps = frames * static_cast<double>(kMacroblocks) / secs;
    std::printf("bench: mdec_macroblocks: %.0f MB/s\n", mbps);
    std::printf("bench: mdec_realtime_factor: %.1f x\n", mbps / 9000.0);
    std::fprintf(stderr, "(checksum %llu)\n", static_cast<unsigned long long>(checksum));
    return 0;
}
