// CD-audio input: a ring of 8 seconds of 44.1 kHz frames that the CD-ROM controller fills and
// the mixer drains one frame per output frame; a full ring drops its oldest frames.
#include <cstring>

#include "core/timing/cycles.h"
#include "devices/spu/audio_trace.h"
#include "devices/spu/spu_internal.h"
#include "devices/spu/spu_diag.h"

namespace spu_detail {
namespace {

constexpr uint32_t kRing = PSX_SPU_CD_RING_FRAMES;

uint32_t s_ring[kRing]; // packed frames, left in the low half
uint32_t s_read, s_write, s_held;
uint64_t s_pushed, s_overflow, s_underflow;

} // namespace

void cd_init() { spu_cd_audio_reset(); }

void cd_take(int32_t& left, int32_t& right) {
    if (s_held == 0) {
        left = right = 0;
        if ((s.regs[kRegCtrl] & kCtrlCdEnable) && s_pushed) ++s_underflow;
        return;
    }
    const uint32_t f = s_ring[s_read];
    s_read = s_read + 1 == kRing ? 0 : s_read + 1;
    --s_held;
    left = static_cast<int16_t>(f & 0xFFFFu);
    right = static_cast<int16_t>(f >> 16);
}

} // namespace spu_detail

using namespace spu_detail;

extern "C" {

void spu_cd_audio_reset(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    s_read = s_write = s_held = 0;
    s_pushed = s_overflow = s_underflow = 0;
}

void spu_cd_audio_push(const uint32_t* frames, int count) {
    if (!frames || count <= 0) return;
    uint32_t n = static_cast<uint32_t>(count);
    if (n > kRing) {
        s_overflow += n - kRing;
        frames += n - kRing;
        n = kRing;
    }
    if (s_held + n > kRing) {
        const uint32_t excess = s_held + n - kRing;
        s_read = (s_read + excess) % kRing;
        s_overflow += excess;
        s_held = kRing - n;
    }
    const uint32_t first = n < kRing - s_write ? n : kRing - s_write;
    std::memcpy(s_ring + s_write, frames, sizeof(uint32_t) * first);
    std::memcpy(s_ring, frames + first, sizeof(uint32_t) * (n - first));
    s_write = (s_write + n) % kRing;
    s_held += n;
    s_pushed += n;
    audio_trace_pcm(1, frames, static_cast<int32_t>(n));
    audio_trace_event(7, static_cast<int32_t>(psx_get_cycle_count()), s_held);
}

void spu_cd_audio_stats(SpuCdAudioStats* out) {
    if (!out) return;
    out->held = s_held;
    out->pushed = s_pushed;
    out->overflow = s_overflow;
    out->underflow = s_underflow;
}

} // extern "C"
