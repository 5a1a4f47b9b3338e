// The SPU's output: envelope and sweep ticks, ADPCM block decoding with loop flags, Gaussian
// interpolation at the voice pitch, noise, the CD mix, capture buffers, the half-rate reverb
// framing and the main volume.
#include <cstring>

#include "devices/spu/audio_trace.h"
#include "devices/spu/spu_internal.h"

namespace spu_detail {
namespace {

// Interpolation table: entry j weighs a sample (511 - j) / 256 samples away from the point;
// the four taps of every phase sum to 32640. Written by tools/spu_gauss_table.py.
const int16_t kGauss[512] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7, 7, 8, 9, 10,
    11, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23, 25, 26, 27,
    29, 30, 32, 34, 35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55, 58,
    60, 63, 65, 68, 71, 74, 76, 79, 83, 86, 89, 92, 96, 99, 103, 106,
    110, 114, 118, 122, 126, 131, 135, 140, 144, 149, 154, 159, 164, 170, 175, 180,
    186, 192, 198, 204, 210, 217, 223, 230, 237, 243, 251, 258, 265, 273, 281, 289,
    297, 305, 314, 322, 331, 340, 349, 359, 368, 378, 388, 398, 409, 419, 430, 441,
    452, 464, 476, 488, 500, 512, 525, 538, 551, 564, 578, 592, 606, 620, 635, 650,
    665, 680, 696, 712, 728, 745, 762, 779, 797, 814, 832, 851, 869, 888, 908, 927,
    947, 968, 988, 1009, 1030, 1052, 1074, 1096, 1119, 1142, 1165, 1189, 1213, 1238, 1263, 1288,
    1314, 1340, 1366, 1393, 1420, 1447, 1475, 1504, 1533, 1562, 1591, 1621, 1652, 1683, 1714, 1746,
    1778, 1811, 1844, 1877, 1911, 1946, 1981, 2016, 2052, 2088, 2125, 2162, 2200, 2238, 2277, 2316,
    2356, 2396, 2436, 2478, 2519, 2562, 2604, 2647, 2691, 2735, 2780, 2825, 2871, 2918, 2965, 3012,
    3060, 3108, 3157, 3207, 3257, 3308, 3359, 3411, 3463, 3516, 3570, 3624, 3678, 3734, 3789, 3846,
    3903, 3960, 4018, 4077, 4136, 4196, 4256, 4317, 4374, 4441, 4503, 4567, 4630, 4695, 4760, 4807,
    4871, 4951, 5018, 5085, 5153, 5222, 5290, 5360, 5429, 5499, 5570, 5640, 5712, 5784, 5856, 5929,
    6002, 6076, 6149, 6224, 6299, 6374, 6449, 6526, 6602, 6679, 6757, 6834, 6913, 6991, 7070, 7149,
    7229, 7309, 7390, 7471, 7552, 7634, 7716, 7798, 7881, 7964, 8048, 8132, 8215, 8300, 8384, 8470,
    8555, 8641, 8727, 8813, 8900, 8987, 9075, 9162, 9250, 9338, 9426, 9516, 9604, 9693, 9783, 9872,
    9963, 10053, 10143, 10234, 10324, 10416, 10507, 10599, 10690, 10782, 10874, 10966, 11058, 11151, 11243, 11336,
    11429, 11522, 11615, 11709, 11803, 11896, 11989, 12083, 12177, 12271, 12365, 12459, 12553, 12647, 12741, 12836,
    12930, 13024, 13119, 13213, 13308, 13402, 13496, 13590, 13684, 13779, 13873, 13967, 14062, 14155, 14249, 14343,
    14436, 14531, 14624, 14718, 14811, 14904, 14998, 15090, 15183, 15275, 15368, 15460, 15552, 15644, 15736, 15828,
    15919, 16010, 16101, 16191, 16282, 16372, 16462, 16551, 16640, 16729, 16818, 16906, 16994, 17082, 17169, 17257,
    17343, 17430, 17516, 17601, 17687, 17771, 17856, 17940, 18023, 18107, 18189, 18271, 18354, 18435, 18516, 18597,
    18677, 18756, 18835, 18914, 18992, 19069, 19146, 19223, 19298, 19374, 19448, 19522, 19596, 19669, 19741, 19813,
    19884, 19954, 20024, 20093, 20162, 20230, 20297, 20363, 20429, 20495, 20559, 20624, 20686, 20749, 20810, 20871,
    20932, 20991, 21050, 21108, 21164, 21221, 21276, 21331, 21385, 21438, 21491, 21543, 21593, 21643, 21692, 21740,
    21787, 21834, 21879, 21924, 21967, 22009, 22052, 22094, 22134, 22173, 22211, 22249, 22285, 22320, 22355, 22388,
    22421, 22453, 22484, 22513, 22542, 22569, 22597, 22622, 22647, 22671, 22693, 22714, 22736, 22755, 22774, 22791,
    22809, 22825, 22839, 22852, 22865, 22875, 22886, 22895, 22907, 22910, 22916, 22921, 22926, 22928, 22930, 22963,
};

// ADPCM prediction filters; filters 5-15 decode like filter 0.
const int32_t kFilter0[16] = {0, 60, 115, 98, 122};
// Both tables count in 64ths. Filter 2 with h1 = h2 = 1000 predicts (115000 - 52000 + 32) >> 6 =
// 984.
const int32_t kFilter1[16] = {0, 0, -52, -55, -60};

uint32_t s_packed[kMaxRenderChunk]; // a tap's frames of the call

// Step and counter increment of every 7-bit rate before the exponential adjustments: the
// step is 7-(r&3) increasing or -8+(r&3) decreasing, shifted left by 11-(r>>2) below rate 44;
// the increment is 0x8000 below rate 48, else 0x8000 >> ((r>>2)-11).
struct RateEntry {
    int32_t step_up, step_down, inc;
};

// Rate 0 gives steps of 14336 and -16384 on each tick; rate 48 gives 7 and -8 with increment
// 0x4000, a step every second tick. The step is multiplied rather than shifted because down is
// negative.
constexpr RateEntry rate_entry(uint32_t r) {
    const uint32_t shift = r >> 2;
    int32_t up = 7 - static_cast<int32_t>(r & 3u), down = -8 + static_cast<int32_t>(r & 3u);
    if (r < 44) {
        up *= 1 << (11 - shift);
        down *= 1 << (11 - shift);
    }
    return RateEntry{up, down, r < 48 ? 0x8000 : (0x8000 >> (shift - 11))};
}

// Evaluated at compile time, so the table is ready before any other static initialisation.
struct RateTable {
    RateEntry e[128];
    constexpr RateTable() : e{} {
        for (uint32_t r = 0; r < 128; ++r) e[r] = rate_entry(r);
    }
};
constexpr RateTable kRates;

// One envelope tick of rate r (7 bits); returns the new level before the owner clamps it.
inline int32_t env_tick(int32_t level, int32_t& counter, uint32_t r, bool decreasing, bool exponential) {
    // r indexes 128 entries without a check; callers mask it to 7 bits or multiply a 4- or 5-bit
    // field by 4.
    const RateEntry& e = kRates.e[r];
    int32_t step = decreasing ? e.step_down : e.step_up;
    int32_t inc = e.inc;
    if (exponential) {
        if (decreasing) {
            // The fall is proportional to the level: step -8 at level 0x4000 becomes -4. The shift
            // rounds down, so any level above zero still loses at least 1 and the envelope does
            // reach zero.
            step = (step * level) >> 15;
        } else if ((level & 0x6000) == 0x6000) {
            // From 0x6000 upwards an exponential rise runs at a quarter of its speed. Fast rates
            // take it from the step, rates 40 to 43 halve both step and increment, and slower ones
            // take it from the increment, as their steps are too small to divide.
            if (r < 40) {
                step >>= 2;
            } else if (r < 44) {
                step >>= 1;
                inc = 0x4000;
            } else {
                inc >>= 2;
            }
        }
    }
    // Shifted-out increments still count by one, a step every 32768 ticks. Only rate 127 keeps
    // zero and so never moves.
    if (inc == 0 && r != 127) inc = 1;
    counter += inc;
    // The counter enters below 0x8000 and the increment is at most 0x8000, so bit 15 catches every
    // overflow.
    if (counter & 0x8000) {
        counter = 0;
        level += step;
    }
    return level;
}

inline int32_t clamp_level(int32_t v) { return v < 0 ? 0 : (v > 0x7FFF ? 0x7FFF : v); }

// Advances one volume sweep by a tick. Without bit 15 the register holds a fixed volume and the
// sweep state stays as it is.
inline void sweep_env_step(SpuSweepEnv& e, uint16_t reg) {
    if (!(reg & 0x8000u)) return;
    const bool negative = reg & 0x1000u;
    // With bit 12 the sweep works on the magnitude and puts the sign back at the end, so both
    // polarities share env_tick. A level left over with the other sign starts from 0.
    int32_t level = clamp_level(negative ? -e.level : e.level);
    level = clamp_level(env_tick(level, e.counter, reg & 0x7Fu, reg & 0x2000u, reg & 0x4000u));
    e.level = static_cast<int16_t>(negative ? -level : level);
}

// Advances the envelope by one tick. The first register holds attack, decay and sustain level, the
// second sustain and release.
inline void adsr_tick(SpuVoice& vc, uint16_t a1, uint16_t a2) {
    int32_t level = vc.env_level;
    switch (vc.env_phase) {
    case kAttack:
        // The tick that reaches 0x7FFF stays in attack; the next one switches to decay and falls
        // through, so it already does a decay step.
        if (level != 0x7FFF) {
            const int32_t n = env_tick(level, vc.env_counter, (a1 >> 8) & 0x7Fu, false, a1 & 0x8000u);
            // A step adds at most 14336 to a level below 0x7FFF, so bit 15 is set exactly when the
            // level passed the maximum.
            level = (n & 0x8000) ? 0x7FFF : n;
            break;
        }
        vc.env_phase = kDecay;
        [[fallthrough]];
    case kDecay:
        level = env_tick(level, vc.env_counter, ((a1 >> 4) & 0xFu) * 4u, true, true);
        if (level < 0) level = 0;
        // The threshold is (field + 1) * 0x800: field 0 gives 0x800, and field 15 gives 0x8000,
        // which every level is below, so decay then lasts one tick. The level is not pulled to the
        // threshold.
        if (static_cast<uint32_t>(level) < ((a1 & 0xFu) + 1u) * 0x800u) vc.env_phase = kSustain;
        break;
    case kSustain: {
        const bool decreasing = a2 & 0x4000u;
        level = env_tick(level, vc.env_counter, (a2 >> 6) & 0x7Fu, decreasing, a2 & 0x8000u);
        // Bit 15 is set both for a negative level and for one above 0x7FFF; the direction tells
        // which end was passed.
        if (level & 0x8000) level = decreasing ? 0 : 0x7FFF;
        break;
    }
    default:
        level = env_tick(level, vc.env_counter, (a2 & 0x1Fu) * 4u, true, a2 & 0x20u);
        if (level < 0) level = 0;
        break;
    }
    vc.env_level = static_cast<int16_t>(level);
    // Only a release that arrives at zero stops the voice; a sustain that falls to zero keeps it
    // active and fetching blocks.
    if (vc.env_phase == kRelease && level == 0) vc.active = 0;
}

// Fetches the next 16-byte block into buf[3..30]. Called once the previous 28 samples are used up.
void decode_block(int v, SpuVoice& vc) {
    // These are the flags of the block just finished: its jump takes effect here, when the next
    // block is needed, not when the block was decoded.
    if (vc.flags & 1u) {
        vc.cur_addr = vc.rep_addr;
        if (vc.flags & 2u) {
            record_event(4, v, vc.rep_addr);
        } else {
            record_event(3, v, vc.rep_addr);
            // An end without repeat mutes at once. The block at the repeat address is still
            // decoded, but at level 0, and the ADSR tick of the same frame then clears active.
            vc.env_phase = kRelease;
            vc.env_counter = 0;
            vc.env_level = 0;
        }
    }
    uint32_t a = vc.cur_addr;
    // Sixteen bytes are read from here, so an address past the last whole block falls back to 0.
    if (a > 0x7FFF0u) a = 0;
    irq_test(a, a + 15);
    const uint8_t* b = spu_ram + a;
    const uint32_t filter = b[0] >> 4;
    uint32_t shift = b[0] & 0xFu;
    // The nibble is multiplied by 4096 first, so shift 12 leaves it at -8 to 7; larger shift
    // values are treated like 12.
    if (shift > 12) shift = 12;
    const uint8_t flags = b[1];
    const int32_t f0 = kFilter0[filter], f1 = kFilter1[filter];
    // Keeps the last three samples in front of the new block, so interpolation at index 0 can
    // reach back across the boundary. This has to happen before the loop overwrites them.
    vc.buf[0] = vc.buf[3 + 25];
    vc.buf[1] = vc.buf[3 + 26];
    vc.buf[2] = vc.buf[3 + 27];
    int32_t h1 = vc.h1, h2 = vc.h2;
    int16_t* out = vc.buf + 3;
    // Saturation is rare: a predicted branch keeps it off the sample-to-sample dependency.
    auto sat = [](int32_t v) { return __builtin_expect(static_cast<uint32_t>(v + 0x8000) > 0xFFFFu, 0) ? clamp16(v) : v; };
    for (int k = 0; k < 14; ++k) {
        const uint32_t byte = b[2 + k];
        // The low nibble is the earlier sample. Shifting up and back extends its sign: byte 0x8F
        // gives lo = -1 and hi = -8.
        const int32_t lo = static_cast<int32_t>(byte << 28) >> 28, hi = static_cast<int32_t>(byte << 24) >> 28;
        // The prediction uses already saturated samples, and s1 depends on s0, so the two cannot
        // be reordered. Adding 32 rounds the division by 64.
        const int32_t s0 = sat(((lo * 4096) >> shift) + ((f0 * h1 + f1 * h2 + 32) >> 6));
        const int32_t s1 = sat(((hi * 4096) >> shift) + ((f0 * s0 + f1 * h1 + 32) >> 6));
        out[2 * k] = static_cast<int16_t>(s0);
        out[2 * k + 1] = static_cast<int16_t>(s1);
        h2 = s0;
        h1 = s1;
    }
    vc.h1 = static_cast<int16_t>(h1);
    vc.h2 = static_cast<int16_t>(h2);
    // A loop start mark stores this block's address for later jumps and shows it in the voice's
    // repeat register in units of 8 bytes.
    if (flags & 4u) {
        vc.rep_addr = a;
        voice_reg(v, kVoiceRepeat) = static_cast<uint16_t>(a >> 3);
    }
    vc.flags = flags;
    vc.index = 0;
    vc.cur_addr = (a + 16) & kRamMask;
    // The end bit is latched as the marked block is decoded, before its samples have been played.
    if (flags & 1u) s.endx_latch |= 1u << v;
}

// Saves what the shadow mixer needs for this voice and frame. The index must be 0 to 27, which
// holds after the block fetch.
inline void shadow_record(ShadowVoiceTap& t, const SpuVoice& vc, int32_t vol_l, int32_t vol_r) {
    const int k = vc.index;
    const int16_t* smp = vc.buf + 3;
    // Neighbours are held inside the current block: at k = 0 the first two points are both smp[0],
    // at k = 27 the last three are all smp[27]. The points run from smp[k] to smp[k + 1], two
    // samples ahead of the Gaussian mix, which lies between smp[k - 2] and smp[k - 1].
    t.p[0] = smp[(k > 1 ? k : 1) - 1];
    t.p[1] = smp[k];
    t.p[2] = smp[(k < 26 ? k : 26) + 1];
    t.p[3] = smp[(k < 25 ? k : 25) + 2];
    t.frac = static_cast<float>(vc.counter) * (1.0f / 4096.0f);
    t.level = static_cast<uint16_t>(vc.env_level);
    // Halved to fit 16 bits with unity at 0x4000, the scale shadow_process expects.
    t.vol_l = static_cast<int16_t>(vol_l >> 1);
    t.vol_r = static_cast<int16_t>(vol_r >> 1);
    t.valid = 1;
}

// Per-frame sums of one call: dry and reverb mixes of the voices, the outputs of voices 1
// and 3 for the capture buffers, the noise value the frame plays.
struct ChunkSums {
    int32_t dry_l[kMaxRenderChunk], dry_r[kMaxRenderChunk];
    int32_t rev_l[kMaxRenderChunk], rev_r[kMaxRenderChunk];
    int32_t out1[kMaxRenderChunk], out3[kMaxRenderChunk];
    int16_t noise[kMaxRenderChunk];
};
// Shared by all voices of a chunk: render_chunk clears the sums and fills the noise first, then
// each voice adds to them.
ChunkSums s_sums;

// Voice v over the count frames of the call. Within a frame a voice depends only on its own
// state, its sweeps and the frame's noise value, so each voice runs through the whole call in
// turn; the frame pass afterwards does what depends on all of them. Every frame: both volume
// sweeps step, then (while active) block fetch, sample, shadow-tap record, ADSR tick, pitch.
template <bool kNoise, bool kReverb, bool kTap>
void run_voice(int v, int count, ShadowFrameTap* tap) {
    // The loop works on local copies that are written back at the end, so s.voices[v] and its
    // sweeps are stale until then.
    SpuVoice vc = s.voices[v];
    SpuSweepEnv sw_l = s.sweep_voice[v][0], sw_r = s.sweep_voice[v][1];
    const uint16_t* r = &voice_reg(v, 0);
    const uint16_t reg_l = r[kVoiceVolL], reg_r = r[kVoiceVolR], a1 = r[kVoiceAdsr1], a2 = r[kVoiceAdsr2];
    // 0x1000 is one sample per frame, so a voice advances by less than four.
    const uint32_t pitch = r[kVoicePitch] & 0x3FFFu;
    const bool sweep_l = reg_l & 0x8000u, sweep_r = reg_r & 0x8000u;
    // A sustain that never moves (rate 127) needs no ticks.
    const bool frozen_sustain = ((a2 >> 6) & 0x7Fu) == 0x7Fu;
    // The capture buffers take voices 1 and 3 after the envelope but before their volumes.
    int32_t* out_cap = v == 1 ? s_sums.out1 : (v == 3 ? s_sums.out3 : nullptr);
    int f = 0;
    // The ADSR tick can clear active in mid-call; that frame is still mixed and the loop after
    // this one takes over.
    for (; f < count && vc.active; ++f) {
        if (sweep_l) sweep_env_step(sw_l, reg_l);
        if (sweep_r) sweep_env_step(sw_r, reg_r);
        // Index 28 means the block is used up. Noise voices fetch blocks too, so their loop flags,
        // end bits and address interrupts go on as usual.
        if (vc.index > 27) decode_block(v, vc);
        int32_t sample;
        if constexpr (kNoise) {
            sample = s_sums.noise[f];
        } else {
            // The top 8 of the 12 fraction bits choose the phase: counter 0x800 gives 0x80,
            // halfway. Whole samples left in the counter are masked off here and consumed by the
            // next pitch step.
            const uint32_t i = (vc.counter >> 4) & 0xFFu;
            const int16_t* p = vc.buf + vc.index;
            sample = static_cast<int16_t>((kGauss[0xFF - i] * p[0] + kGauss[0x1FF - i] * p[1] +
                                           kGauss[0x100 + i] * p[2] + kGauss[i] * p[3]) >> 15);
        }
        const int32_t out = clamp16((sample * vc.env_level) >> 15);
        const int32_t vol_l = volume_level(sw_l, reg_l), vol_r = volume_level(sw_r, reg_r);
        // Recorded before the envelope and pitch move on, so both mixers render the frame from the
        // same state.
        if constexpr (kTap) shadow_record(tap[f].voice[v], vc, vol_l, vol_r);
        if (vc.env_phase != kSustain || !frozen_sustain) adsr_tick(vc, a1, a2);
        // Whole samples passed, as far as the block reaches.
        vc.counter += pitch;
        // A step never passes the end of the block. Index 26, counter 0x800 and pitch 0x3000 give
        // 0x3800, three whole samples with room for two: the index becomes 28 and 0x1800 stays in
        // the counter for the next block.
        uint32_t whole = vc.counter >> 12;
        const uint32_t room = static_cast<uint32_t>(28 - vc.index);
        if (whole > room) whole = room;
        vc.index += static_cast<int32_t>(whole);
        vc.counter -= whole << 12;
        const int32_t l = (out * vol_l) >> 15, rr = (out * vol_r) >> 15;
        s_sums.dry_l[f] += l;
        s_sums.dry_r[f] += rr;
        if constexpr (kReverb) {
            s_sums.rev_l[f] += l;
            s_sums.rev_r[f] += rr;
        }
        if (out_cap) out_cap[f] = out;
    }
    for (; f < count; ++f) { // silent from here on; the sweeps go on
        if (sweep_l) sweep_env_step(sw_l, reg_l);
        if (sweep_r) sweep_env_step(sw_r, reg_r);
    }
    s.voices[v] = vc;
    s.sweep_voice[v][0] = sw_l;
    s.sweep_voice[v][1] = sw_r;
}

using VoiceRunner = void (*)(int, int, ShadowFrameTap*);
// Indexed by noise | reverb << 1 | tap << 2.
const VoiceRunner kVoiceRunners[8] = {
    run_voice<false, false, false>, run_voice<true, false, false>, run_voice<false, true, false>,
    run_voice<true, true, false>,   run_voice<false, false, true>, run_voice<true, false, true>,
    run_voice<false, true, true>,   run_voice<true, true, true>,
};

// Writes one sample into a 1 KiB ring starting at base; all four rings share capture_pos, which
// moves on only after the last of them.
inline void capture(uint32_t base, int32_t value) {
    const uint32_t a = base + s.capture_pos;
    irq_test(a, a + 1);
    ram16_put(a, static_cast<int16_t>(value));
}

inline void noise_step(uint16_t ctrl) {
    s.noise_timer -= static_cast<int32_t>((ctrl >> 8) & 3u) + 4;
    if (s.noise_timer < 0) {
        const uint32_t l = s.noise_lfsr;
        // The final inversion lets the register leave zero: with all bits clear the new bit is 1.
        const uint32_t bit = ((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10) ^ 1u) & 1u;
        s.noise_lfsr = static_cast<uint16_t>((l << 1) | bit);
        const int32_t gain = 0x20000 >> ((ctrl >> 10) & 0xFu);
        s.noise_timer += gain;
        // Two additions are enough: the timer starts at 0 or above and drops by at most 7, and the
        // smallest gain is 4. From 0, a drop of 7 gives -7, -3, then 1.
        if (s.noise_timer < 0) s.noise_timer += gain;
    }
}

inline int32_t main_out(int32_t v, int32_t level) {
    const int32_t p = clamp16(v) * level;
    // Two negative full-scale factors give 0x40000000, which would shift to 0x8000 and wrap in a
    // 16-bit sample, so the result stops at 0x7FFF.
    return p > 0x3FFF7FFF ? 0x7FFF : p >> 15;
}

// Renders at most kMaxRenderChunk frames; returns the largest absolute output sample.
int32_t render_chunk(SpuFrame* frames, int count) {
    const uint16_t ctrl = s.regs[kRegCtrl];
    const bool enabled = ctrl & kCtrlEnable;
    bool any_voice = false;
    for (int v = 0; v < kVoices && !any_voice; ++v) any_voice = s.voices[v].active != 0;
    const bool shadow = spu_shadow_enabled() != 0;
    ShadowFrameTap* tap = shadow ? shadow_tap_buffer() : nullptr;
    const size_t n = static_cast<size_t>(count);
    // Clears the valid and enabled marks of the previous chunk; only voices and frames recorded
    // this time are mixed.
    if (tap) std::memset(tap, 0, sizeof(ShadowFrameTap) * n);
    // A disabled unit outputs silence and takes no CD samples, but the frames are still counted,
    // traced and passed to the shadow verifier.
    if (!enabled) {
        std::memset(frames, 0, sizeof(SpuFrame) * n);
        shadow_tap_set_count(tap ? count : 0);
        s.render_frames += n;
        shadow_process(frames, count);
        std::memset(s_packed, 0, sizeof(uint32_t) * n);
        audio_trace_pcm(0, s_packed, count);
        return 0;
    }

    // The noise generator does not depend on the voices: its value for every frame first.
    for (int f = 0; f < count; ++f) {
        // A frame plays the value from before its own step.
        s_sums.noise[f] = static_cast<int16_t>(s.noise_lfsr);
        noise_step(ctrl);
    }
    std::memset(s_sums.dry_l, 0, sizeof(int32_t) * n);
    std::memset(s_sums.dry_r, 0, sizeof(int32_t) * n);
    std::memset(s_sums.rev_l, 0, sizeof(int32_t) * n);
    std::memset(s_sums.rev_r, 0, sizeof(int32_t) * n);
    std::memset(s_sums.out1, 0, sizeof(int32_t) * n);
    std::memset(s_sums.out3, 0, sizeof(int32_t) * n);
    if (any_voice) {
        const uint32_t non = reg24(kRegNonLo), eon = reg24(kRegEonLo);
        for (int v = 0; v < kVoices; ++v) {
            // The register bits are the same for the whole call, so the variant is chosen once per
            // voice: reverb and tap without noise is 2 + 4 = 6, run_voice<false, true, true>.
            const uint32_t kind = ((non >> v) & 1u) | (((eon >> v) & 1u) << 1) | (tap ? 4u : 0u);
            kVoiceRunners[kind](v, count, tap);
        }
    }

    // Has to precede the first reverb_step of the chunk, which relies on the offsets it computes.
    reverb_prepare();
    int32_t peak = 0;
    for (int f = 0; f < count; ++f) {
        // The main volume is read before its sweep steps, unlike the voice volumes, which are read
        // after.
        const int32_t main_l = volume_level(s.sweep_main[0], s.regs[kRegMainVolL]);
        const int32_t main_r = volume_level(s.sweep_main[1], s.regs[kRegMainVolR]);
        sweep_env_step(s.sweep_main[0], s.regs[kRegMainVolL]);
        sweep_env_step(s.sweep_main[1], s.regs[kRegMainVolR]);
        const int32_t dry_l = s_sums.dry_l[f], dry_r = s_sums.dry_r[f];

        int32_t cd_l, cd_r;
        // One CD frame is consumed per output frame even when the CD is not mixed in, and it is
        // captured before the CD volume applies.
        cd_take(cd_l, cd_r);
        capture(0x000, cd_l);
        capture(0x400, cd_r);
        capture(0x800, s_sums.out1[f]);
        capture(0xC00, s_sums.out3[f]);
        s.capture_pos = (s.capture_pos + 2) & 0x3FFu;

        const int32_t cdv_l = (static_cast<int16_t>(s.regs[kRegCdVolL]) * cd_l) >> 15;
        const int32_t cdv_r = (static_cast<int16_t>(s.regs[kRegCdVolR]) * cd_r) >> 15;
        int32_t in_l = s_sums.rev_l[f], in_r = s_sums.rev_r[f];
        if ((ctrl & (kCtrlCdEnable | kCtrlCdReverb)) == (kCtrlCdEnable | kCtrlCdReverb)) {
            in_l += cdv_l;
            in_r += cdv_r;
        }
        int32_t rev_l, rev_r;
        // The reverb runs on every second frame. Phase 0 holds the input and plays the last
        // result; phase 1 averages both inputs, steps, and plays the midpoint of old and new
        // result. If the result goes from 100 to 200, the frames play 150, then 200.
        if (s.rev_phase == 0) {
            s.rev_in_hold_l = in_l;
            s.rev_in_hold_r = in_r;
            rev_l = s.rev_out_l;
            rev_r = s.rev_out_r;
            s.rev_phase = 1;
        } else {
            // Saved first because reverb_step overwrites both outputs.
            const int32_t prev_l = s.rev_out_l, prev_r = s.rev_out_r;
            reverb_step(clamp16((in_l + s.rev_in_hold_l) >> 1), clamp16((in_r + s.rev_in_hold_r) >> 1),
                        (ctrl & kCtrlReverb) != 0);
            rev_l = (prev_l + s.rev_out_l) >> 1;
            rev_r = (prev_r + s.rev_out_r) >> 1;
            s.rev_phase = 0;
        }
        // The sums stay 32 bits wide and are clamped once, in main_out, so voices, reverb and CD
        // can cancel each other before any clipping.
        int32_t side_l = rev_l + dry_l, side_r = rev_r + dry_r;
        if (ctrl & kCtrlCdEnable) {
            side_l += cdv_l;
            side_r += cdv_r;
        }
        const int32_t l = main_out(side_l, main_l), r = main_out(side_r, main_r);
        frames[f].left = static_cast<int16_t>(l);
        frames[f].right = static_cast<int16_t>(r);
        if (tap) {
            tap[f].main_l = static_cast<int16_t>(main_l >> 1);
            tap[f].main_r = static_cast<int16_t>(main_r >> 1);
            tap[f].enabled = 1;
        }
        if (l | r) {
            ++s.nonzero_frames;
            // Taken in 32 bits, so -32768 counts as 32768 and the peak can exceed 0x7FFF.
            const int32_t al = l < 0 ? -l : l, ar = r < 0 ? -r : r;
            const int32_t m = al > ar ? al : ar;
            if (m > peak) peak = m;
        }
        // The voices alone, before reverb, CD and main volume, with left in the low half.
        s_packed[f] = static_cast<uint16_t>(clamp16(dry_l)) | (uint32_t{static_cast<uint16_t>(clamp16(dry_r))} << 16);
    }
    s.render_frames += n;
    // Has to run before s_packed is reused for the final output below.
    audio_trace_pcm(3, s_packed, count);
    shadow_tap_set_count(tap ? count : 0);
    // May replace the frames, so the trace after it records what is really played, while peak and
    // nonzero_frames describe the canonical mix.
    shadow_process(frames, count);
    std::memcpy(s_packed, frames, sizeof(uint32_t) * n);
    audio_trace_pcm(0, s_packed, count);
    return peak;
}

} // namespace

const int16_t* gauss_table() { return kGauss; }

} // namespace spu_detail

// Splits a request of any length into chunks, because the sums, the trace buffer and the tap hold
// kMaxRenderChunk frames. State in s carries over, so chunk borders fall between frames. A null
// buffer or a count below 1 changes nothing, not even last_peak.
extern "C" void spu_render(SpuFrame* frames, int count) {
    using namespace spu_detail;
    if (!frames || count < 1) return;
    static_assert(sizeof(SpuFrame) == sizeof(uint32_t), "frames are packed stereo words");
    int32_t peak = 0;
    while (count > 0) {
        const int n = count < kMaxRenderChunk ? count : kMaxRenderChunk;
        const int32_t p = render_chunk(frames, n);
        if (p > peak) peak = p;
        frames += n;
        count -= n;
    }
    // last_peak covers this call alone; peak only grows here.
    s.last_peak = peak;
    if (peak > s.peak) s.peak = peak;
}
