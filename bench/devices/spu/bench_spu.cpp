// SPU mixing speed: 24 voices keyed on looping material at different pitches, all into the
// reverb, CD audio fed and mixed, rendered in the front end's per-frame calls of 735 frames.
// Reports output seconds per host second.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "devices/spu/spu.h"
#include "devices/spu/spu_diag.h"

namespace {

void w(uint32_t a, uint16_t v) { spu_write(a, v); }

// Starts from spu_init, then fills sample RAM and the registers. Key-on is written last because a
// voice takes up its start address and envelope at that moment.
void setup() {
    spu_init();
    uint8_t* ram = spu_get_ram();
    for (uint32_t b = 0; b < 64; ++b) { // 64 blocks of a tone, each filter in turn
        uint8_t* p = ram + 0x1000 + 16 * b;
        // The ADPCM header has the filter, 0 to 4, in the high nibble and the shift, 4 to 9, in
        // the low one.
        p[0] = static_cast<uint8_t>((b % 5) << 4 | (4 + b % 6));
        // Flag 4 marks the loop start on the first block; flag 3 on the last means end and repeat,
        // so the voices keep sounding.
        p[1] = b == 0 ? 4 : (b == 63 ? 3 : 0);
        // Fourteen bytes hold 28 samples, low nibble first, and the phase continues across blocks
        // through 28 * b. Values stay within -6 to 6, and the mask turns -6 into 10.
        for (int k = 0; k < 14; ++k) {
            const int lo = static_cast<int>(std::lround(6 * std::sin((28 * b + 2 * k) * 0.11))) & 15;
            const int hi = static_cast<int>(std::lround(6 * std::sin((28 * b + 2 * k + 1) * 0.11))) & 15;
            p[2 + k] = static_cast<uint8_t>(lo | hi << 4);
        }
    }
    for (int v = 0; v < 24; ++v) {
        const uint32_t base = 0x1F801C00u + 16u * static_cast<uint32_t>(v);
        w(base + 0x0, static_cast<uint16_t>(0x0800 + 0x40 * v));
        // One voice in three has bit 15 set, which selects a volume sweep instead of a fixed
        // level.
        w(base + 0x2, v % 3 ? static_cast<uint16_t>(0x0A00) : static_cast<uint16_t>(0x8000 | 0x2000 | 0x30));
        // A pitch of 0x1000 plays at 44,100 Hz. Voice 0 runs at a quarter of that and voice 23, at
        // 0x30D5, at about three times.
        w(base + 0x4, static_cast<uint16_t>(0x0400 + 0x1F3 * v));
        // Addresses are in units of 8 bytes, so voice 3 starts at 0x1030 / 8 = 0x206. Starts are
        // spread over the first eight blocks.
        w(base + 0x6, static_cast<uint16_t>((0x1000 + 16 * (v % 8)) / 8));
        w(base + 0x8, 0x8A3F);
        w(base + 0xA, 0x5FC0);
        w(base + 0xE, 0x1000 / 8); // loop back to the tone's first block
    }
    const uint16_t rev[] = {0x0033, 0x0025, 0x70F0, 0x4FA8, 0xBCE0, 0x4410, 0xC0F0, 0x9C00, 0x5280, 0x4EC0, 0x03E4,
                            0x031B, 0x03A4, 0x02AF, 0x0372, 0x0266, 0x031C, 0x025D, 0x025C, 0x018E, 0x022F, 0x0135,
                            0x01D2, 0x00B7, 0x018F, 0x00B5, 0x00B4, 0x0080, 0x004C, 0x0026, 0x6000, 0x6000};
    for (uint32_t i = 0; i < sizeof rev / sizeof rev[0]; ++i) w(0x1F801DC0u + 2 * i, rev[i]);
    w(0x1F801D84, 0x3000);
    w(0x1F801D86, 0x3000);
    // In 8-byte units this puts the reverb work area at 0x70000, clear of the tone at 0x1000.
    w(0x1F801DA2, 0xE000);
    w(0x1F801D80, 0x3FFF);
    w(0x1F801D82, 0x3FFF);
    w(0x1F801DB0, 0x4000);
    w(0x1F801DB2, 0x4000);
    w(0x1F801D98, 0xFFFF);
    w(0x1F801D9A, 0x00FF);
    // These bits switch on the SPU, the reverb, CD audio into the reverb, and CD audio itself.
    w(0x1F801DAA, 0x8000 | 0x80 | 0x04 | 0x01);
    w(0x1F801D88, 0xFFFF);
    w(0x1F801D8A, 0x00FF);
}

} // namespace

int main() {
    setup();
    constexpr int kCall = 735; // one NTSC frame of output
    std::vector<SpuFrame> out(kCall);
    std::vector<uint32_t> cd(kCall);
    for (int k = 0; k < kCall; ++k) {
        const int16_t v = static_cast<int16_t>(8000 * std::sin(k * 0.05));
        // Both channels carry the same sample; the unsigned casts stop a negative one from
        // spilling into the upper half.
        cd[k] = static_cast<uint16_t>(v) | (uint32_t{static_cast<uint16_t>(v)} << 16);
    }
    for (int k = 0; k < 60; ++k) { // warm-up: a second of output
        spu_cd_audio_push(cd.data(), kCall);
        spu_render(out.data(), kCall);
    }
    const int calls = 60 * 30; // 30 seconds of output
    int32_t sink = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) {
        // CD samples are pushed before each render, in equal number, so supply keeps pace with
        // output.
        spu_cd_audio_push(cd.data(), kCall);
        spu_render(out.data(), kCall);
        sink += out[k % kCall].left;
    }
    const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    SpuDebugInfo d;
    spu_debug_info(&d);
    // 1,800 calls of 735 frames at 44,100 Hz are 30 seconds, so half a second of host time would
    // print 60.0.
    const double output = static_cast<double>(calls) * kCall / 44100.0;
    std::printf("bench: spu_render_realtime_factor: %.1f x\n", output / host);
    std::fprintf(stderr, "(%d voices active, checksum %d)\n", __builtin_popcount(d.active_voices), sink);
    return 0;
}
