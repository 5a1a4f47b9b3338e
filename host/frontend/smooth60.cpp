// 60 fps smoothing: a game that shows each picture for two VBLANKs gets the first frame after a
// repeat shown as a 50/50 blend of the previous and the new picture. Cuts (most samples far
// apart with a large mean difference) are shown sharp. Guest timing is untouched.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/frontend/internal.h"

namespace {

struct Smooth60State {
    std::vector<uint32_t> stored;
    uint64_t hash = 0;
    uint32_t width = 0, height = 0;
    bool valid = false;
    bool last_was_repeat = false;
    bool announced = false;
};
Smooth60State g_smooth_60_state;

constexpr uint64_t kBasis = 0x14650fb0739d0383ull;
constexpr uint64_t kPrime = 0x100000001b3ull;

inline uint32_t half_sum(uint32_t a, uint32_t b)
{
    return 0xFF000000u | (((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu));
}

}  // namespace

extern "C" {

void smooth_60_reset(void)
{
    Smooth60State& s = g_smooth_60_state;
    s.stored.clear();  // storage kept
    s.hash = 0;
    s.width = s.height = 0;
    s.valid = false;
    s.last_was_repeat = false;
}

int psx_smooth_60fps_set(int flag)
{
    g_smooth_60fps = flag != 0;
    return g_smooth_60fps ? 1 : 0;
}

void smooth_60_present(uint32_t* pixels, uint32_t w, uint32_t h, bool allowed)
{
    Smooth60State& s = g_smooth_60_state;
    if (!allowed || !pixels || !g_smooth_60fps) {
        if (s.valid) smooth_60_reset();
        return;
    }
    const uint64_t n = (uint64_t)w * h;
    if (n == 0) {
        smooth_60_reset();
        return;
    }
    uint64_t stride = n / 4096;
    if (stride < 1) stride = 1;
    uint64_t h64 = kBasis;
    for (uint64_t i = 0; i < n; i += stride) h64 = (h64 ^ pixels[i]) * kPrime;
    h64 = (h64 ^ n) * kPrime;

    if (!s.valid || w != s.width || h != s.height) {
        s.stored.assign(pixels, pixels + n);
        s.hash = h64;
        s.width = w;
        s.height = h;
        s.valid = true;
        s.last_was_repeat = false;
        return;
    }
    uint32_t* stored = s.stored.data();
    if (h64 == s.hash && std::memcmp(pixels, stored, n * sizeof(uint32_t)) == 0) {
        s.last_was_repeat = true;
        return;
    }
    if (!s.last_was_repeat) {
        s.hash = h64;
        std::memcpy(stored, pixels, n * sizeof(uint32_t));
        return;
    }
    // First new picture after a repeat: a cut is shown sharp, anything else blended.
    uint64_t samples = 0, far = 0, sum = 0;
    for (uint64_t i = 0; i < n; i += stride) {
        const uint32_t a = pixels[i], b = stored[i];
        const int d = std::abs((int)((a >> 16) & 0xFF) - (int)((b >> 16) & 0xFF)) +
                      std::abs((int)((a >> 8) & 0xFF) - (int)((b >> 8) & 0xFF)) +
                      std::abs((int)(a & 0xFF) - (int)(b & 0xFF));
        ++samples;
        sum += (uint64_t)d;
        if (d > 320) ++far;
    }
    s.last_was_repeat = false;
    s.hash = h64;
    if (samples > 0 && far * 4 > samples * 3 && sum > 360 * samples) {
        std::memcpy(stored, pixels, n * sizeof(uint32_t));
        return;
    }
    if (!s.announced) {
        std::printf("psxvarnok: 60 FPS smoothing active (guest timing preserved)\n");
        s.announced = true;
    }
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t prev = stored[i];
        stored[i] = pixels[i];
        pixels[i] = half_sum(pixels[i], prev);
    }
}

}
