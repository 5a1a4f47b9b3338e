// Audio trace: PCM taps and the audio event ring. The rings are large (64 MiB of taps, 16 MiB
// of events) and are allocated on their first record.
#include "devices/audio_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Records stereo PCM from four taps and a stream of audio events into rings, and keeps running
// statistics beside them. The totals count everything since the last reset; masked with the ring
// size they also give the next slot, so both ring sizes must be powers of two. audio_trace_pcm and
// audio_trace_event fill the rings, while the stats, event and WAV functions work out from the
// totals which entries are still held. Nothing here takes a lock, so callers must keep recording
// and reading from overlapping.
struct Tap {
    uint32_t* ring = nullptr; // packed frames, left in the low half
    uint64_t total = 0;
    uint64_t nonzero = 0;
    uint64_t loud = 0;
    int32_t peak = 0;
    int32_t rate = 44100;
};

Tap s_taps[4];
AudioTraceEvent* s_events = nullptr;
uint64_t s_event_head = 0;
int32_t s_noted_frame = 0;

uint64_t s_pump_calls = 0, s_pump_skips = 0, s_underruns = 0, s_mutes = 0, s_unmutes = 0;
uint32_t s_queue_high = 0;
// -1 means no depth seen yet; the wider signed type leaves room for that beside any 32-bit depth.
int64_t s_queue_low = -1;

// Widened before negating, because -32768 has no positive counterpart in 16 bits.
inline int32_t mag(int16_t v) { return v < 0 ? -static_cast<int32_t>(v) : v; }

void put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

extern "C" {

// Rings stay allocated and tap rates are kept. Old contents need no clearing, since readers go by
// the totals and these are now 0.
void audio_trace_init(void)
{
    for (Tap& t : s_taps) {
        t.total = t.nonzero = t.loud = 0;
        t.peak = 0;
    }
    s_event_head = 0;
    s_noted_frame = 0;
    s_pump_calls = s_pump_skips = s_underruns = s_mutes = s_unmutes = 0;
    s_queue_high = 0;
    s_queue_low = -1;
}

void audio_trace_set_tap_rate(uint32_t tap, int32_t rate)
{
    if (tap > 3 || rate == 0) return;
    s_taps[tap].rate = rate;
}

int32_t audio_trace_tap_rate(uint32_t tap) { return tap > 3 ? 44100 : s_taps[tap].rate; }
void audio_trace_note_frame(int32_t frame) { s_noted_frame = frame; }

void audio_trace_pcm(uint32_t tap, const uint32_t* frames, int32_t count)
{
    if (!frames || tap > 3 || count <= 0) return;
    Tap& t = s_taps[tap];
    if (!t.ring) {
        t.ring = static_cast<uint32_t*>(std::calloc(AUDIO_TRACE_TAP_FRAMES, sizeof(uint32_t)));
        // Without a ring the frames are not counted either, so a total above 0 implies that a ring
        // exists.
        if (!t.ring) return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t f = frames[i];
        t.ring[t.total & (AUDIO_TRACE_TAP_FRAMES - 1)] = f;
        ++t.total;
        const int32_t l = mag(static_cast<int16_t>(f & 0xFFFFu)), r = mag(static_cast<int16_t>(f >> 16));
        // A frame is judged by its louder side: left -300 and right 20 give 300, which counts as
        // nonzero and loud and may raise the peak.
        const int32_t m = l > r ? l : r;
        if (m > 0) ++t.nonzero;
        if (m > 256) ++t.loud;
        if (m > t.peak) t.peak = m;
    }
}

void audio_trace_event(uint16_t kind, int32_t value, uint32_t value2)
{
    // The counters are updated ahead of the allocation, so the statistics stay right even when no
    // event ring can be had. For kind 2, value2 is the queue depth.
    switch (kind) {
    case 2:
        ++s_pump_calls;
        if (value2 > s_queue_high) s_queue_high = value2;
        if (s_queue_low < 0 || value2 < s_queue_low) s_queue_low = value2;
        break;
    case 3: ++s_pump_skips; break;
    case 4: ++s_underruns; break;
    case 5: ++s_mutes; break;
    case 6: ++s_unmutes; break;
    default: break;
    }
    if (!s_events) {
        s_events = static_cast<AudioTraceEvent*>(std::calloc(AUDIO_TRACE_EVENT_RING, sizeof(AudioTraceEvent)));
        if (!s_events) return;
    }
    AudioTraceEvent& e = s_events[s_event_head & (AUDIO_TRACE_EVENT_RING - 1)];
    e.seq = s_event_head++;
    // Ties the event to a position in tap 0, in the same numbering that audio_trace_dump_wav takes
    // as start, so the sound around an event can be cut out.
    e.tap0_frames = s_taps[0].total;
    e.frame = s_noted_frame;
    e.kind = kind;
    e.zero = 0;
    e.value = value;
    e.value2 = value2;
}

void audio_trace_get_stats(AudioTraceStats* out)
{
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < 4; ++i) {
        out->tap_total[i] = s_taps[i].total;
        out->tap_nonzero[i] = s_taps[i].nonzero;
        out->tap_loud[i] = s_taps[i].loud;
        out->tap_peak[i] = s_taps[i].peak;
    }
    out->pump_calls = s_pump_calls;
    out->pump_skips = s_pump_skips;
    out->underruns = s_underruns;
    out->queue_high_water = s_queue_high;
    // Reported as 0 when no kind 2 event has come in, so check pump_calls before reading 0 as an
    // empty queue.
    out->queue_low_water = s_queue_low < 0 ? 0 : static_cast<uint32_t>(s_queue_low);
    out->mute_events = s_mutes;
    out->unmute_events = s_unmutes;
    out->events_recorded = s_event_head;
}

uint64_t audio_trace_tap_total(uint32_t tap) { return tap > 3 ? 0 : s_taps[tap].total; }
uint64_t audio_trace_events_total(void) { return s_event_head; }

uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t count)
{
    if (!out || count == 0 || !s_events) return 0;
    uint64_t n = s_event_head < AUDIO_TRACE_EVENT_RING ? s_event_head : AUDIO_TRACE_EVENT_RING;
    if (n > count) n = count;
    // Copies the newest n events, oldest first: with a head of 10 and room for 3 the caller gets
    // 7, 8 and 9.
    for (uint64_t i = 0; i < n; ++i) out[i] = s_events[(s_event_head - n + i) & (AUDIO_TRACE_EVENT_RING - 1)];
    return static_cast<uint32_t>(n);
}

// Returns the number of frames written, or -1. A negative start means the oldest frame held and a
// maximum of 0 means no limit: with 1000 frames recorded and all still held, start 900 and maximum
// 0 write 100.
int64_t audio_trace_dump_wav(uint32_t tap, const char* path, int64_t start, uint64_t maximum)
{
    if (tap > 3 || !path || !*path) return -1;
    const Tap& t = s_taps[tap];
    if (t.total == 0 || !t.ring) return -1;
    const uint64_t held = t.total < AUDIO_TRACE_TAP_FRAMES ? t.total : AUDIO_TRACE_TAP_FRAMES;
    const uint64_t oldest = t.total - held;
    uint64_t first = oldest;
    if (start >= 0) {
        // A start that has already been overwritten moves up to the oldest frame held, so the file
        // may begin later than asked.
        first = static_cast<uint64_t>(start) > oldest ? static_cast<uint64_t>(start) : oldest;
        if (first >= t.total) return -1;
    }
    const uint64_t avail = t.total - first;
    uint64_t frames = (maximum == 0 || maximum > avail) ? avail : maximum;
    if (frames > AUDIO_TRACE_TAP_FRAMES) frames = AUDIO_TRACE_TAP_FRAMES;

    FILE* f = std::fopen(path, "wb");
    if (!f) return -1;
    uint8_t h[44];
    const uint32_t bytes = static_cast<uint32_t>(frames * 4);
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data.
    put_u32(h + 4, bytes + 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);
    put_u16(h + 22, 2);
    put_u32(h + 24, static_cast<uint32_t>(t.rate));
    put_u32(h + 28, static_cast<uint32_t>(t.rate) * 4);
    put_u16(h + 32, 4);
    put_u16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, bytes);
    bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
    // Frames go out in chunks, wrapping at the ring's end.
    uint8_t buf[4096 * 4];
    uint64_t done = 0;
    while (ok && done < frames) {
        uint32_t n = static_cast<uint32_t>(frames - done < 4096 ? frames - done : 4096);
        // Low byte first puts the left sample ahead of the right, the order a stereo WAV needs,
        // whatever the host's byte order.
        for (uint32_t i = 0; i < n; ++i) put_u32(buf + 4 * i, t.ring[(first + done + i) & (AUDIO_TRACE_TAP_FRAMES - 1)]);
        ok = std::fwrite(buf, 4, n, f) == n;
        done += n;
    }
    // Buffered data may fail to reach the disk only at close, so this result counts too. After a
    // failure the partial file is left in place.
    if (std::fclose(f) != 0) ok = false;
    return ok ? static_cast<int64_t>(frames) : -1;
}

}
