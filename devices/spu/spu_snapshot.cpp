// SPU snapshot: 3120 packed little-endian bytes of registers, voices and globals (sound RAM is
// its own savestate section). The reader checks every field that indexes or bounds the state
// before it applies any, so a damaged snapshot is refused whole.
#include <cstdlib>
#include <cstring>

#include "cdrom/checksum.h"
#include "devices/device.h"
#include "devices/spu/spu_internal.h"

namespace spu_detail {
namespace {

constexpr uint32_t kVoiceBase = 512, kVoiceBytes = 106, kGlobals = kVoiceBase + kVoices * kVoiceBytes;
static_assert(kGlobals == 3056, "voice records end at the globals");

uint8_t* s_digest_buf = nullptr;

inline void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t gets16(const uint8_t* p) { return static_cast<int16_t>(get16(p)); }
inline int32_t gets32(const uint8_t* p) { return static_cast<int32_t>(psx_le_get32(p)); }

void put_sweep(uint8_t* p, const SpuSweepEnv& e) {
    put16(p, static_cast<uint16_t>(e.level));
    psx_le_put32(p + 2, static_cast<uint32_t>(e.counter));
}
SpuSweepEnv get_sweep(const uint8_t* p) { return SpuSweepEnv{gets16(p), gets32(p + 2)}; }

// An envelope or sweep counter lives below bit 15: a tick that sets it clears it.
inline bool counter_ok(int32_t c) { return c >= 0 && c < 0x8000; }

bool voice_ok(const uint8_t* p) {
    const uint32_t active = psx_le_get32(p), cur = psx_le_get32(p + 4), rep = psx_le_get32(p + 8);
    const int32_t index = gets32(p + 74);
    const uint32_t counter = psx_le_get32(p + 78);
    const int16_t level = gets16(p + 87);
    if (active > 1 || cur >= PSX_SPU_RAM_BYTES || (cur & 15u) || rep >= PSX_SPU_RAM_BYTES || (rep & 15u)) return false;
    // After a pitch step the position is below one sample, unless the block ran out first.
    if (index < 0 || index > 28 || counter >= (index == 28 ? 0x5000u : 0x1000u)) return false;
    if (level < 0 || !counter_ok(gets32(p + 89)) || p[93] > kRelease) return false;
    return counter_ok(gets32(p + 96)) && counter_ok(gets32(p + 102));
}

// The noise timer steps down by 4 to 7 and, once below zero, takes the gain (4 to 0x20000)
// once or twice until it is not: it stays in [0, 0x1FFFF].
inline bool noise_timer_ok(int32_t t) { return t >= 0 && t <= 0x1FFFF; }

// The reverb input held for the next half-rate step is one frame's reverb mix: up to 24 voice
// outputs and the CD input, each a 16-bit sample scaled by a 16-bit volume (at most 0x8000
// in size).
constexpr int32_t kReverbInputBound = (kVoices + 1) * 0x8000;
inline bool reverb_input_ok(int32_t v) { return v >= -kReverbInputBound && v <= kReverbInputBound; }
// A reverb output is a 16-bit sample scaled by a 16-bit volume.
inline bool reverb_output_ok(int32_t v) { return v >= -0x8000 && v <= 0x8000; }

bool globals_ok(const uint8_t* g) {
    const uint32_t transfer = psx_le_get32(g), rev_cur = psx_le_get32(g + 27), capture = psx_le_get32(g + 48);
    if (transfer >= PSX_SPU_RAM_BYTES || (transfer & 1u)) return false;
    if (g[20] > 1 || !noise_timer_ok(gets32(g + 23))) return false;
    if (rev_cur >= PSX_SPU_RAM_BYTES || (rev_cur & 1u) || g[31] > 1) return false;
    if (!reverb_input_ok(gets32(g + 32)) || !reverb_input_ok(gets32(g + 36))) return false;
    if (!reverb_output_ok(gets32(g + 40)) || !reverb_output_ok(gets32(g + 44))) return false;
    if (capture > 0x3FEu || (capture & 1u)) return false;
    return counter_ok(gets32(g + 54)) && counter_ok(gets32(g + 60));
}

} // namespace
} // namespace spu_detail

using namespace spu_detail;

extern "C" {

uint32_t spu_snapshot_bytes(void) { return PSX_SPU_SNAPSHOT_BYTES; }

void spu_snapshot_write(uint8_t* buf) {
    if (!buf) return;
    for (int i = 0; i < 256; ++i) put16(buf + 2 * i, s.regs[i]);
    for (int v = 0; v < kVoices; ++v) {
        const SpuVoice& vc = s.voices[v];
        uint8_t* p = buf + kVoiceBase + v * kVoiceBytes;
        psx_le_put32(p, static_cast<uint32_t>(vc.active));
        psx_le_put32(p + 4, vc.cur_addr);
        psx_le_put32(p + 8, vc.rep_addr);
        for (int k = 0; k < 28; ++k) put16(p + 12 + 2 * k, static_cast<uint16_t>(vc.buf[3 + k]));
        for (int k = 0; k < 3; ++k) put16(p + 68 + 2 * k, static_cast<uint16_t>(vc.buf[k]));
        psx_le_put32(p + 74, static_cast<uint32_t>(vc.index));
        psx_le_put32(p + 78, vc.counter);
        put16(p + 82, static_cast<uint16_t>(vc.h1));
        put16(p + 84, static_cast<uint16_t>(vc.h2));
        p[86] = vc.flags;
        put16(p + 87, static_cast<uint16_t>(vc.env_level));
        psx_le_put32(p + 89, static_cast<uint32_t>(vc.env_counter));
        p[93] = vc.env_phase;
        put_sweep(p + 94, s.sweep_voice[v][0]);
        put_sweep(p + 100, s.sweep_voice[v][1]);
    }
    uint8_t* g = buf + kGlobals;
    psx_le_put32(g, s.transfer_addr);
    psx_le_put32(g + 4, s.key_on_count);
    psx_le_put32(g + 8, s.endx_latch);
    psx_le_put32(g + 12, s.kon_latch);
    psx_le_put32(g + 16, s.koff_latch);
    g[20] = s.irq_flag;
    put16(g + 21, s.noise_lfsr);
    psx_le_put32(g + 23, static_cast<uint32_t>(s.noise_timer));
    psx_le_put32(g + 27, s.rev_cur);
    g[31] = s.rev_phase;
    psx_le_put32(g + 32, static_cast<uint32_t>(s.rev_in_hold_l));
    psx_le_put32(g + 36, static_cast<uint32_t>(s.rev_in_hold_r));
    psx_le_put32(g + 40, static_cast<uint32_t>(s.rev_out_l));
    psx_le_put32(g + 44, static_cast<uint32_t>(s.rev_out_r));
    psx_le_put32(g + 48, s.capture_pos);
    put_sweep(g + 52, s.sweep_main[0]);
    put_sweep(g + 58, s.sweep_main[1]);
}

int spu_snapshot_read(const uint8_t* buf, uint32_t len) {
    if (!buf || len != PSX_SPU_SNAPSHOT_BYTES) return 0;
    for (int v = 0; v < kVoices; ++v)
        if (!voice_ok(buf + kVoiceBase + v * kVoiceBytes)) return 0;
    const uint8_t* g = buf + kGlobals;
    if (!globals_ok(g)) return 0;

    for (int i = 0; i < 256; ++i) s.regs[i] = get16(buf + 2 * i);
    for (int v = 0; v < kVoices; ++v) {
        SpuVoice& vc = s.voices[v];
        const uint8_t* p = buf + kVoiceBase + v * kVoiceBytes;
        vc.active = gets32(p);
        vc.cur_addr = psx_le_get32(p + 4);
        vc.rep_addr = psx_le_get32(p + 8);
        for (int k = 0; k < 28; ++k) vc.buf[3 + k] = gets16(p + 12 + 2 * k);
        for (int k = 0; k < 3; ++k) vc.buf[k] = gets16(p + 68 + 2 * k);
        vc.index = gets32(p + 74);
        vc.counter = psx_le_get32(p + 78);
        vc.h1 = gets16(p + 82);
        vc.h2 = gets16(p + 84);
        vc.flags = p[86];
        vc.env_level = gets16(p + 87);
        vc.env_counter = gets32(p + 89);
        vc.env_phase = p[93];
        s.sweep_voice[v][0] = get_sweep(p + 94);
        s.sweep_voice[v][1] = get_sweep(p + 100);
    }
    s.transfer_addr = psx_le_get32(g);
    s.key_on_count = psx_le_get32(g + 4);
    s.endx_latch = psx_le_get32(g + 8) & 0xFFFFFFu;
    s.kon_latch = psx_le_get32(g + 12);
    s.koff_latch = psx_le_get32(g + 16);
    s.irq_flag = g[20] ? 1 : 0;
    s.noise_lfsr = get16(g + 21);
    s.noise_timer = gets32(g + 23);
    s.rev_cur = psx_le_get32(g + 27);
    s.rev_phase = g[31];
    s.rev_in_hold_l = gets32(g + 32);
    s.rev_in_hold_r = gets32(g + 36);
    s.rev_out_l = gets32(g + 40);
    s.rev_out_r = gets32(g + 44);
    s.capture_pos = psx_le_get32(g + 48);
    s.sweep_main[0] = get_sweep(g + 52);
    s.sweep_main[1] = get_sweep(g + 58);
    return 1;
}

void spu_snapshot_part_digests(uint32_t out[3]) {
    if (!out) return;
    out[0] = out[1] = out[2] = 0;
    if (!s_digest_buf) s_digest_buf = static_cast<uint8_t*>(std::malloc(PSX_SPU_SNAPSHOT_BYTES));
    if (!s_digest_buf) return;
    spu_snapshot_write(s_digest_buf);
    out[0] = crc32_compute(s_digest_buf, kVoiceBase);
    out[1] = crc32_compute(s_digest_buf + kVoiceBase, kGlobals - kVoiceBase);
    out[2] = crc32_compute(s_digest_buf + kGlobals, PSX_SPU_SNAPSHOT_BYTES - kGlobals);
}

} // extern "C"
