// SPU state, the guest-facing registers, DMA channel 4, key-on/key-off, the interrupt rule and
// the voice event ring.
#include <cstdlib>
#include <cstring>

#include "core/sched/irq.h"
#include "devices/spu/audio_trace.h"
#include "devices/spu/spu_internal.h"
#include "host/frontend/frontend.h"
#include "devices/spu/spu_diag.h"

namespace spu_detail {

// Holds the SPU's shared state and turns guest register accesses, DMA words and key-on/key-off
// into changes of it. spu_write stores the raw value first and runs side effects afterwards, so
// the helpers it calls see the new register. Reads give live levels and latches where these differ
// from the value written. The data port and DMA share one transfer address, and their accesses are
// tested against the IRQ address. Key changes and interrupts also go into the voice event ring,
// which the diagnostic functions copy out.
uint8_t spu_ram[PSX_SPU_RAM_BYTES];
SpuState s;

namespace {

SpuEventRecord* s_events = nullptr; // allocated on the first record
uint64_t s_event_seq = 0;

constexpr uint32_t kVoiceRegsEnd = 0x1F801C00u + kVoices * 16u;

// Restarts the voice from its registers, even if it is already playing. Clearing the whole struct
// also drops the old sample history and puts the envelope at level 0 in kAttack, which is 0.
void key_on(int v) {
    SpuVoice& vc = s.voices[v];
    std::memset(&vc, 0, sizeof vc);
    vc.active = 1;
    // Start and repeat registers count 8-byte units; clearing bit 0 aligns the address to a
    // 16-byte ADPCM block. Register 0x0203 gives 0x202 * 8 = 0x1010.
    vc.cur_addr = (voice_reg(v, kVoiceStart) & 0xFFFEu) * 8u;
    vc.rep_addr = (voice_reg(v, kVoiceRepeat) & 0xFFFEu) * 8u;
    // One past the last of a block's 28 samples (0 to 27), so no sample of the cleared buffer
    // counts as still to be played.
    vc.index = 28;
    ++s.key_on_count;
    s.endx_latch &= ~(1u << v);
    record_event(1, v, vc.cur_addr);
}

void key_off(int v) {
    SpuVoice& vc = s.voices[v];
    // A voice that is not playing gets neither a release nor a KEYOFF event.
    if (!vc.active) return;
    record_event(2, v, vc.cur_addr);
    // Only the envelope phase changes; the voice stays active and so can fade out.
    vc.env_phase = kRelease;
    vc.env_counter = 0;
}

void volume_write(SpuSweepEnv& e, uint16_t value) {
    // A fixed volume takes effect at once, doubled: 0x3FFF becomes 0x7FFE, and 0x4000 becomes
    // -0x8000. With bit 15 set the level is left alone, so a sweep carries on from the current
    // volume.
    if (!(value & 0x8000u)) e.level = static_cast<int16_t>(static_cast<uint16_t>(value << 1));
    e.counter = 0;
}

} // namespace

void irq_test_slow(uint32_t a, uint32_t b) {
    const uint32_t u = s.regs[kRegIrqAddr];
    // Compares in 8-byte units, so touching any byte of the watched unit is a hit. With the
    // register at 0x200 (byte 0x1000), a DMA word at 0x1000 hits and one at 0x0FFC, in unit 0x1FF,
    // does not.
    if (u < (a >> 3) || u > (b >> 3)) return;
    // irq_test skips further tests while this is set, so one hit raises one interrupt until the
    // flag is cleared.
    s.irq_flag = 1;
    psx_irq_raise(PSX_IRQ_SPU, u * 8u);
    record_event(5, -1, u * 8u);
}

void record_event(uint8_t kind, int voice, uint32_t address) {
    if (!s_events) {
        s_events = static_cast<SpuEventRecord*>(std::calloc(PSX_SPU_EVENT_RING, sizeof(SpuEventRecord)));
        // Without memory the event is lost and the sequence number does not advance; the next
        // event tries again.
        if (!s_events) return;
    }
    SpuEventRecord& e = s_events[s_event_seq & (PSX_SPU_EVENT_RING - 1)];
    e.seq = s_event_seq++;
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.kind = kind;
    e.address = address;
    // Interrupt events pass voice -1, which must not reach voice_reg, where it would index far
    // outside the register array.
    if (voice < 0) {
        e.voice = 0xFF;
        e.pitch = 0;
        e.adsr = e.volume = 0;
    } else {
        e.voice = static_cast<uint8_t>(voice);
        e.pitch = voice_reg(voice, kVoicePitch);
        e.adsr = voice_reg(voice, kVoiceAdsr1) | (uint32_t{voice_reg(voice, kVoiceAdsr2)} << 16);
        e.volume = voice_reg(voice, kVoiceVolL) | (uint32_t{voice_reg(voice, kVoiceVolR)} << 16);
    }
}

} // namespace spu_detail

using namespace spu_detail;

extern "C" {

// Leaves the IRQ disarmed, since the control register is zeroed. The voice event ring keeps its
// memory but restarts at number 0.
void spu_init(void) {
    std::memset(spu_ram, 0, sizeof spu_ram);
    std::memset(&s, 0, sizeof s);
    spu_event_reset();
    cd_init();
    shadow_tap_set_count(0);
    spu_shadow_reset();
}

uint16_t spu_read(uint32_t addr) {
    // Current voice volumes, 4 bytes a voice, lie above the main register range and must be
    // handled before the range check below. Address 0x1F801E06 has offset 6: voice 1, right side.
    if (addr >= 0x1F801E00u && addr < 0x1F801E00u + kVoices * 4u) {
        const int v = static_cast<int>((addr - 0x1F801E00u) >> 2);
        const int side = (addr >> 1) & 1;
        const uint16_t reg = voice_reg(v, kVoiceVolL + side);
        return static_cast<uint16_t>(volume_level(s.sweep_voice[v][side], reg));
    }
    if (addr < 0x1F801C00u || addr > 0x1F801DFFu) return 0;
    const uint32_t i = reg_index(addr);
    if (addr < kVoiceRegsEnd) {
        const int v = static_cast<int>(i >> 3);
        const uint32_t w = i & 7u;
        if (w == kVoiceVolL || w == kVoiceVolR) {
            const uint16_t reg = s.regs[i];
            // A fixed volume reads back as written, not doubled; only a sweeping one shows its
            // live level.
            return (reg & 0x8000u) ? static_cast<uint16_t>(s.sweep_voice[v][w].level) : reg;
        }
        if (w == kVoiceAdsrVol) return static_cast<uint16_t>(s.voices[v].env_level);
        return s.regs[i];
    }
    switch (addr) {
    case 0x1F801D80u:
    case 0x1F801D82u: {
        const uint16_t reg = s.regs[i];
        return (reg & 0x8000u) ? static_cast<uint16_t>(s.sweep_main[i - kRegMainVolL].level) : reg;
    }
    case 0x1F801D9Cu: return static_cast<uint16_t>(s.endx_latch);
    case 0x1F801D9Eu: return static_cast<uint16_t>(s.endx_latch >> 16);
    case 0x1F801DAEu: {
        const uint16_t c = s.regs[kRegCtrl];
        // Status is built on each read: control bits 0-5, the IRQ flag in bit 6, control bit 5
        // copied to bit 7, and bit 9 of the capture position in bit 11. Control 0x22 with capture
        // position 0x200 and no IRQ gives 0x8A2.
        return static_cast<uint16_t>((c & 0x3Fu) | (s.irq_flag ? 0x40u : 0u) | ((c & 0x20u) << 2) |
                                     (((s.capture_pos >> 9) & 1u) << 11));
    }
    case 0x1F801DB8u:
    case 0x1F801DBAu: {
        const uint32_t side = (addr - 0x1F801DB8u) >> 1;
        return static_cast<uint16_t>(volume_level(s.sweep_main[side], s.regs[kRegMainVolL + side]));
    }
    default: return s.regs[i];
    }
}

void spu_write(uint32_t addr, uint16_t value) {
    if (addr < 0x1F801C00u || addr > 0x1F801DFFu) return;
    audio_trace_event(1, static_cast<int32_t>(addr), value);
    const uint32_t i = reg_index(addr);
    // Stored before any side effect: the IRQ tests below read the address and enable bit from
    // here, and key_on reads the start and repeat registers.
    s.regs[i] = value;
    if (addr < kVoiceRegsEnd) {
        const int v = static_cast<int>(i >> 3);
        const uint32_t w = i & 7u;
        if (w == kVoiceVolL || w == kVoiceVolR)
            volume_write(s.sweep_voice[v][w], value);
        else if (w == kVoiceRepeat)
            s.voices[v].rep_addr = (uint32_t{value} * 8u) & 0x7FFF0u;
        return;
    }
    // The transfer address as it was before this write; the IRQ tests and the data port below work
    // from it.
    const uint32_t t = s.transfer_addr;
    switch (addr) {
    case 0x1F801D80u:
    case 0x1F801D82u: volume_write(s.sweep_main[i - kRegMainVolL], value); break;
    case 0x1F801D88u:
    case 0x1F801D8Au: {
        const int base = addr == 0x1F801D88u ? 0 : 16;
        // The upper register covers voices 16 to 23 only. Its bits 8-15 go into the latch but must
        // not key anything, as there are 24 voices: 0x0101 starts voice 16 alone.
        const int n = base ? 8 : 16;
        s.kon_latch = base ? (s.kon_latch & 0xFFFFu) | (uint32_t{value} << 16) : (s.kon_latch & 0xFFFF0000u) | value;
        for (int b = 0; b < n; ++b)
            if (value & (1u << b)) key_on(base + b);
        break;
    }
    case 0x1F801D8Cu:
    case 0x1F801D8Eu: {
        const int base = addr == 0x1F801D8Cu ? 0 : 16;
        const int n = base ? 8 : 16;
        s.koff_latch = base ? (s.koff_latch & 0xFFFFu) | (uint32_t{value} << 16) : (s.koff_latch & 0xFFFF0000u) | value;
        for (int b = 0; b < n; ++b)
            if (value & (1u << b)) key_off(base + b);
        break;
    }
    // Writing the reverb base also moves the current reverb position back to it.
    case 0x1F801DA2u: s.rev_cur = uint32_t{value} * 8u; break;
    // A new IRQ address can hit at once if the transfer address already lies in its unit.
    case 0x1F801DA4u: irq_test(t, t + 1); break;
    case 0x1F801DA6u:
        s.transfer_addr = uint32_t{value} * 8u;
        irq_test(s.transfer_addr, s.transfer_addr); // a hit when the unit is the IRQ address
        break;
    case 0x1F801DA8u:
        irq_test(t, t + 1);
        ram16_put(t, static_cast<int16_t>(value));
        // Wraps at the end of sound RAM: after 0x7FFFE comes 0.
        s.transfer_addr = (t + 2) & kRamMask;
        break;
    case 0x1F801DAAu:
        // Writing control with bit 6 clear acknowledges the interrupt and lets the next hit
        // through. Writing it set keeps a pending flag, or tests the current transfer address if
        // none is pending.
        if (!(value & kCtrlIrqEnable))
            s.irq_flag = 0;
        else
            irq_test(t, t + 1);
        break;
    default: break;
    }
}

uint16_t spu_ctrl_read(void) { return s.regs[kRegCtrl]; }

void spu_dma_write(uint32_t word) {
    const uint32_t t = s.transfer_addr;
    irq_test(t, t + 3);
    // Keeps the four byte accesses inside sound RAM. The address moves on by 4 either way and
    // wraps, so 0x7FFFC is followed by 0.
    if (t + 3 <= kRamMask) {
        spu_ram[t] = static_cast<uint8_t>(word);
        spu_ram[t + 1] = static_cast<uint8_t>(word >> 8);
        spu_ram[t + 2] = static_cast<uint8_t>(word >> 16);
        spu_ram[t + 3] = static_cast<uint8_t>(word >> 24);
    }
    s.transfer_addr = (t + 4) & kRamMask;
}

uint32_t spu_dma_read(void) {
    const uint32_t t = s.transfer_addr;
    irq_test(t, t + 3);
    uint32_t w = 0;
    if (t + 3 <= kRamMask)
        w = spu_ram[t] | (uint32_t{spu_ram[t + 1]} << 8) | (uint32_t{spu_ram[t + 2]} << 16) |
            (uint32_t{spu_ram[t + 3]} << 24);
    s.transfer_addr = (t + 4) & kRamMask;
    return w;
}

int spu_dma_ready(void) { return 1; }
uint8_t* spu_get_ram(void) { return spu_ram; }
uint8_t* spu_get_ram_ptr(void) { return spu_ram; }
uint32_t spu_get_ram_bytes(void) { return PSX_SPU_RAM_BYTES; }

uint32_t spu_ram_peek(uint32_t addr, void* dst, uint32_t length) {
    if (!dst || addr > kRamMask) return 0;
    // Shortens the copy at the end of RAM instead of wrapping: 0x100 bytes from 0x7FFF0 become 16.
    // Subtracting from the size avoids the overflow addr + length could have.
    if (length > PSX_SPU_RAM_BYTES - addr) length = PSX_SPU_RAM_BYTES - addr;
    std::memcpy(dst, spu_ram + addr, length);
    return length;
}

uint64_t spu_event_total(void) { return s_event_seq; }

uint32_t spu_event_get(SpuEventRecord* out, uint32_t count) {
    if (!out || count == 0 || !s_events) return 0;
    uint64_t n = s_event_seq < PSX_SPU_EVENT_RING ? s_event_seq : PSX_SPU_EVENT_RING;
    if (n > count) n = count;
    // Sequence numbers double as ring positions: with 0x100005 events and count 3, records
    // 0x100002 to 0x100004 come from slots 2 to 4.
    for (uint64_t k = 0; k < n; ++k) out[k] = s_events[(s_event_seq - n + k) & (PSX_SPU_EVENT_RING - 1)];
    return static_cast<uint32_t>(n);
}

void spu_event_reset(void) {
    s_event_seq = 0;
    if (s_events) std::memset(s_events, 0, sizeof(SpuEventRecord) * PSX_SPU_EVENT_RING);
}

void spu_debug_info(SpuDebugInfo* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->control = s.regs[kRegCtrl];
    for (int v = 0; v < kVoices; ++v)
        if (s.voices[v].active) out->active_voices |= 1u << v;
    out->key_on_count = s.key_on_count;
    out->render_frames = s.render_frames;
    out->nonzero_frames = s.nonzero_frames;
    out->last_peak = s.last_peak;
    out->peak = s.peak;
}

void spu_get_global_state(SpuGlobalState* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->ctrl = s.regs[kRegCtrl];
    out->main_vol_l = s.regs[kRegMainVolL];
    out->main_vol_r = s.regs[kRegMainVolR];
    // The level follows the register's mode bit, so this is the sweep's level or the doubled
    // register, while main_vol_l keeps the raw value.
    out->main_cur_l = static_cast<int16_t>(volume_level(s.sweep_main[0], out->main_vol_l));
    out->main_cur_r = static_cast<int16_t>(volume_level(s.sweep_main[1], out->main_vol_r));
    out->cd_vol_l = static_cast<int16_t>(s.regs[kRegCdVolL]);
    out->cd_vol_r = static_cast<int16_t>(s.regs[kRegCdVolR]);
    // The latch also holds the eight unused upper bits as written; the mask leaves one bit per
    // voice.
    out->kon = s.kon_latch & 0xFFFFFFu;
    out->koff = s.koff_latch & 0xFFFFFFu;
    out->pmon = reg24(kRegPmonLo);
    out->non = reg24(kRegNonLo);
    out->eon = reg24(kRegEonLo);
    out->endx = s.endx_latch & 0xFFFFFFu;
    for (int v = 0; v < kVoices; ++v) {
        if (s.voices[v].active) out->active_mask |= 1u << v;
        if (voice_reg(v, kVoiceVolL) & 0x8000u) out->sweep_l_mask |= 1u << v;
        if (voice_reg(v, kVoiceVolR) & 0x8000u) out->sweep_r_mask |= 1u << v;
    }
    out->irq_flag = s.irq_flag;
    out->reverb_on = (s.regs[kRegCtrl] & kCtrlReverb) ? 1 : 0;
    // Bit 15 of each main volume selects sweep mode: left 0x8000 with right 0x3FFF gives 1, both
    // sweeping gives 3.
    out->sweep_main = static_cast<uint8_t>(((out->main_vol_l >> 15) & 1u) | (((out->main_vol_r >> 15) & 1u) << 1));
    out->irq_addr = uint32_t{s.regs[kRegIrqAddr]} * 8u;
    out->reverb_base = uint32_t{s.regs[kRegRevBase]} * 8u;
    out->reverb_cur = s.rev_cur;
    out->capture_pos = s.capture_pos;
    out->noise_lfsr = s.noise_lfsr;
}

int spu_get_voice_state(int voice, SpuVoiceState* out) {
    if (!out) return 0;
    // Cleared before the voice number is checked, so a bad number still leaves the caller with
    // zeros.
    std::memset(out, 0, sizeof *out);
    if (voice < 0 || voice >= kVoices) return 0;
    const SpuVoice& v = s.voices[voice];
    out->active = v.active;
    out->vol_l = voice_reg(voice, kVoiceVolL);
    out->vol_r = voice_reg(voice, kVoiceVolR);
    out->pitch = voice_reg(voice, kVoicePitch);
    out->start_reg = voice_reg(voice, kVoiceStart);
    out->adsr_lo = voice_reg(voice, kVoiceAdsr1);
    out->adsr_hi = voice_reg(voice, kVoiceAdsr2);
    out->repeat_reg = voice_reg(voice, kVoiceRepeat);
    out->cur_addr = v.cur_addr;
    out->repeat_addr = v.rep_addr;
    out->flags = v.flags;
    out->env_phase = v.env_phase;
    out->sample_index = v.index;
    out->phase = v.counter;
    out->env_level = v.env_level;
    out->vol_cur_l = volume_level(s.sweep_voice[voice][0], out->vol_l);
    out->vol_cur_r = volume_level(s.sweep_voice[voice][1], out->vol_r);
    return 1;
}

} // extern "C"
