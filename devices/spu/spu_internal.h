// State the SPU's source files share: sound RAM, the register image, the voices and the
// scalars, and the steps one file calls in another (IRQ test, event ring, reverb, CD ring,
// shadow tap). Defined in spu_registers.cpp unless noted.
#pragma once

#include <cstdint>

#include "devices/spu/spu.h"

namespace spu_detail {

constexpr uint32_t kRamMask = PSX_SPU_RAM_BYTES - 1;
constexpr int kVoices = 24;
constexpr int kMaxRenderChunk = 2048;

// Register indexes (address - 0x1F801C00) / 2.
constexpr uint32_t reg_index(uint32_t addr) { return (addr - 0x1F801C00u) >> 1; }
constexpr uint32_t kRegMainVolL = reg_index(0x1F801D80u);
constexpr uint32_t kRegMainVolR = reg_index(0x1F801D82u);
constexpr uint32_t kRegPmonLo = reg_index(0x1F801D90u);
constexpr uint32_t kRegNonLo = reg_index(0x1F801D94u);
constexpr uint32_t kRegEonLo = reg_index(0x1F801D98u);
constexpr uint32_t kRegRevBase = reg_index(0x1F801DA2u);
constexpr uint32_t kRegIrqAddr = reg_index(0x1F801DA4u);
constexpr uint32_t kRegCtrl = reg_index(0x1F801DAAu);
constexpr uint32_t kRegCdVolL = reg_index(0x1F801DB0u);
constexpr uint32_t kRegCdVolR = reg_index(0x1F801DB2u);

// SPUCNT bits.
constexpr uint16_t kCtrlCdEnable = 1u << 0;
constexpr uint16_t kCtrlCdReverb = 1u << 2;
constexpr uint16_t kCtrlIrqEnable = 1u << 6;
constexpr uint16_t kCtrlReverb = 1u << 7;
constexpr uint16_t kCtrlEnable = 1u << 15;

// Voice register offsets (words) inside the voice's 8-word block.
constexpr uint32_t kVoiceVolL = 0, kVoiceVolR = 1, kVoicePitch = 2, kVoiceStart = 3, kVoiceAdsr1 = 4,
                   kVoiceAdsr2 = 5, kVoiceAdsrVol = 6, kVoiceRepeat = 7;

enum EnvPhase : uint8_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3 };

struct SpuVoice {
    int32_t active;
    uint32_t cur_addr;
    uint32_t rep_addr;
    // Samples 25-27 of the previous block (the interpolation history), then the 28 samples of
    // the block being played: sample k of the block is buf[3 + k].
    int16_t buf[31];
    int32_t index;
    uint32_t counter;
    int16_t h1, h2;
    uint8_t flags;
    int16_t env_level;
    int32_t env_counter;
    uint8_t env_phase;
};

struct SpuSweepEnv {
    int16_t level;
    int32_t counter;
};

struct SpuState {
    uint16_t regs[256];
    SpuVoice voices[kVoices];
    SpuSweepEnv sweep_voice[kVoices][2];
    SpuSweepEnv sweep_main[2];
    uint32_t transfer_addr;
    uint32_t key_on_count;
    uint64_t render_frames, nonzero_frames;
    int32_t last_peak, peak;
    uint32_t endx_latch, kon_latch, koff_latch;
    uint8_t irq_flag;
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r;
    int32_t rev_out_l, rev_out_r;
    uint32_t capture_pos;
};

extern uint8_t spu_ram[PSX_SPU_RAM_BYTES];
extern SpuState s;

inline uint16_t& voice_reg(int v, uint32_t word) { return s.regs[static_cast<uint32_t>(v) * 8u + word]; }
inline uint32_t reg24(uint32_t lo_index) { return (s.regs[lo_index] | (uint32_t{s.regs[lo_index + 1]} << 16)) & 0xFFFFFFu; }
inline int16_t ram16(uint32_t a) { return static_cast<int16_t>(spu_ram[a] | (spu_ram[a + 1] << 8)); }
inline void ram16_put(uint32_t a, int16_t v) {
    spu_ram[a] = static_cast<uint8_t>(v);
    spu_ram[a + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
inline int32_t clamp16(int32_t v) { return v < -0x8000 ? -0x8000 : (v > 0x7FFF ? 0x7FFF : v); }

// Interrupt 9 when the IRQ address unit lies in the byte range [a, b] (and the IRQ is armed).
void irq_test_slow(uint32_t a, uint32_t b);
inline void irq_test(uint32_t a, uint32_t b) {
    if ((s.regs[kRegCtrl] & kCtrlIrqEnable) && !s.irq_flag) irq_test_slow(a, b);
}

void record_event(uint8_t kind, int voice, uint32_t address);

// spu_reverb.cpp
void reverb_step(int32_t left, int32_t right, int enabled);
// Takes the reverb registers for the steps of one render call; call before its first step.
void reverb_prepare();

// spu_cd_input.cpp: the next CD frame (0,0 when the ring is empty, counting the underflow).
void cd_take(int32_t& left, int32_t& right);
void cd_init();

// spu_shadow.cpp: per-frame records the canonical mixer fills while the shadow mixer is on.
struct ShadowVoiceTap {
    int16_t p[4];
    float frac;
    uint16_t level;
    int16_t vol_l, vol_r;
    uint8_t valid;
};
struct ShadowFrameTap {
    ShadowVoiceTap voice[kVoices];
    int16_t main_l, main_r;
    int32_t enabled;
};
ShadowFrameTap* shadow_tap_buffer();
void shadow_tap_set_count(int n);
void shadow_process(SpuFrame* frames, int count);

// spu_voices.cpp: the 512-entry interpolation table.
const int16_t* gauss_table();

// The current level of a volume register: its sweep in sweep mode, else the register x 2.
inline int32_t volume_level(const SpuSweepEnv& e, uint16_t reg) {
    return (reg & 0x8000u) ? e.level : static_cast<int16_t>(static_cast<uint16_t>(reg << 1));
}

} // namespace spu_detail
