// Audio trace: PCM taps and the audio event ring. The rings are large (64 MiB of taps, 16 MiB
// of events) and are allocated on their first record. Each tap has one writer (tap 2 is the
// audio thread's): it fills ring slots and counters, then publishes the new total with a
// release store; readers load the total with acquire before they read the ring.
#include "devices/spu/audio_trace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Records packed stereo frames and numbered events into power-of-two rings, keeps running
// statistics beside them and exports a tap as a WAV file. Totals keep counting past the ring size:
// masking a total gives its slot, and subtracting the ring size gives the oldest frame still held.
// Every stored event copies tap 0's total, so it can be lined up with that tap's samples. The
// event ring and its counters are plain variables, so events must be recorded and read on one
// thread.
struct Tap {
    std::atomic<uint32_t*> ring{nullptr}; // packed frames, left in the low half
    std::atomic<uint64_t> total{0};
    std::atomic<uint64_t> nonzero{0};
    std::atomic<uint64_t> loud{0};
    std::atomic<int32_t> peak{0};
    std::atomic<int32_t> rate{44100};
};

constexpr auto kRelaxed = std::memory_order_relaxed;

// The writer may be storing to the same slot, so both sides go through atomic_ref; a plain read
// would be a data race. The mask needs a power-of-two ring: frame 0x400005 sits in slot 5.
inline uint32_t slot_load(uint32_t* ring, uint64_t i) {
    return std::atomic_ref<uint32_t>(ring[i & (AUDIO_TRACE_TAP_FRAMES - 1)]).load(kRelaxed);
}

// A name for a file in the working directory: no folder part, no "..", no drive.
bool plain_file_name(const char* path) {
    if (!path || !*path) return false;
    // Two dots in a row are refused anywhere in the name, so "a..b.wav" fails too.
    if (std::strstr(path, "..")) return false;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') return false;
    return true;
}

Tap s_taps[4];
AudioTraceEvent* s_events = nullptr;
uint64_t s_event_head = 0;
int32_t s_noted_frame = 0;

uint64_t s_pump_calls = 0, s_pump_skips = 0, s_underruns = 0, s_mutes = 0, s_unmutes = 0;
uint32_t s_queue_high = 0;
// -1 means no pump event has been seen yet; 64 bits leave room for every uint32_t depth beside
// that marker.
int64_t s_queue_low = -1;

// Widens before negating, because 32768, the magnitude of -32768, does not fit in int16_t.
inline int32_t mag(int16_t v) { return v < 0 ? -static_cast<int32_t>(v) : v; }

// Writes the low byte first whatever the host's byte order, as WAV requires: 44100 (0xAC44)
// becomes 44 AC 00 00.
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

// Keeps the rings allocated and the tap rates as set; zero totals are enough to hide the old
// contents. Call it while no tap is being written, since a writer stores back totals it loaded
// earlier and would undo the reset.
void audio_trace_init(void)
{
    for (Tap& t : s_taps) {
        t.total.store(0, std::memory_order_release);
        t.nonzero.store(0, kRelaxed);
        t.loud.store(0, kRelaxed);
        t.peak.store(0, kRelaxed);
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
    s_taps[tap].rate.store(rate, kRelaxed);
}

int32_t audio_trace_tap_rate(uint32_t tap) { return tap > 3 ? 44100 : s_taps[tap].rate.load(kRelaxed); }
void audio_trace_note_frame(int32_t frame) { s_noted_frame = frame; }

// Counts in local copies and stores them back once per call. This works without read-modify-write
// operations only because a tap has a single writer; a second one would lose frames and counts.
void audio_trace_pcm(uint32_t tap, const uint32_t* frames, int32_t count)
{
    if (!frames || tap > 3 || count <= 0) return;
    Tap& t = s_taps[tap];
    uint32_t* ring = t.ring.load(std::memory_order_acquire);
    if (!ring) {
        ring = static_cast<uint32_t*>(std::calloc(AUDIO_TRACE_TAP_FRAMES, sizeof(uint32_t)));
        // Without memory the frames are dropped and the total stays put; the next call tries the
        // allocation again.
        if (!ring) return;
        t.ring.store(ring, std::memory_order_release);
    }
    uint64_t total = t.total.load(kRelaxed), nonzero = t.nonzero.load(kRelaxed), loud = t.loud.load(kRelaxed);
    int32_t peak = t.peak.load(kRelaxed);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t f = frames[i];
        std::atomic_ref<uint32_t>(ring[total & (AUDIO_TRACE_TAP_FRAMES - 1)]).store(f, kRelaxed);
        ++total;
        const int32_t l = mag(static_cast<int16_t>(f & 0xFFFFu)), r = mag(static_cast<int16_t>(f >> 16));
        // The louder channel stands for the frame: left -300 and right 10 give 300, which counts
        // as nonzero and loud. A magnitude of exactly 256 is not loud.
        const int32_t m = l > r ? l : r;
        if (m > 0) ++nonzero;
        if (m > 256) ++loud;
        if (m > peak) peak = m;
    }
    t.nonzero.store(nonzero, kRelaxed);
    t.loud.store(loud, kRelaxed);
    t.peak.store(peak, kRelaxed);
    // Must stay the last store: a reader that acquires this total also sees the samples and
    // counters written before it.
    t.total.store(total, std::memory_order_release);
}

void audio_trace_event(uint16_t kind, int32_t value, uint32_t value2)
{
    // Counters are updated before the ring is touched, so they stay right even when the ring
    // cannot be allocated. Other kinds are only recorded.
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
    e.tap0_frames = s_taps[0].total.load(std::memory_order_acquire);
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
        out->tap_total[i] = s_taps[i].total.load(std::memory_order_acquire);
        out->tap_nonzero[i] = s_taps[i].nonzero.load(kRelaxed);
        out->tap_loud[i] = s_taps[i].loud.load(kRelaxed);
        out->tap_peak[i] = s_taps[i].peak.load(kRelaxed);
    }
    out->pump_calls = s_pump_calls;
    out->pump_skips = s_pump_skips;
    out->underruns = s_underruns;
    out->queue_high_water = s_queue_high;
    // With no pump event the low mark reads 0, so check pump_calls to tell that from a queue that
    // really ran empty.
    out->queue_low_water = s_queue_low < 0 ? 0 : static_cast<uint32_t>(s_queue_low);
    out->mute_events = s_mutes;
    out->unmute_events = s_unmutes;
    out->events_recorded = s_event_head;
}

uint64_t audio_trace_tap_total(uint32_t tap)
{
    return tap > 3 ? 0 : s_taps[tap].total.load(std::memory_order_acquire);
}
uint64_t audio_trace_events_total(void) { return s_event_head; }

uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t count)
{
    if (!out || count == 0 || !s_events) return 0;
    uint64_t n = s_event_head < AUDIO_TRACE_EVENT_RING ? s_event_head : AUDIO_TRACE_EVENT_RING;
    if (n > count) n = count;
    // With 0x80002 events recorded and count 4, this copies numbers 0x7FFFE to 0x80001 from slots
    // 0x7FFFE, 0x7FFFF, 0 and 1.
    for (uint64_t i = 0; i < n; ++i) out[i] = s_events[(s_event_head - n + i) & (AUDIO_TRACE_EVENT_RING - 1)];
    return static_cast<uint32_t>(n);
}

int64_t audio_trace_dump_wav(uint32_t tap, const char* path, int64_t start, uint64_t maximum)
{
    if (tap > 3 || !plain_file_name(path)) return -1;
    Tap& t = s_taps[tap];
    // The writer stores the ring pointer before its first total, so reading the total first means
    // a nonzero one comes with a visible ring.
    const uint64_t total = t.total.load(std::memory_order_acquire);
    uint32_t* ring = t.ring.load(std::memory_order_acquire);
    if (total == 0 || !ring) return -1;
    const uint64_t held = total < AUDIO_TRACE_TAP_FRAMES ? total : AUDIO_TRACE_TAP_FRAMES;
    const uint64_t oldest = total - held;
    uint64_t first = oldest;
    if (start >= 0) {
        // A start that has already been overwritten moves up to the oldest frame: with total
        // 0x400100 the oldest is 0x100, so start 0x50 becomes 0x100. A start at or past the total
        // fails.
        first = static_cast<uint64_t>(start) > oldest ? static_cast<uint64_t>(start) : oldest;
        if (first >= total) return -1;
    }
    const uint64_t avail = total - first;
    uint64_t frames = (maximum == 0 || maximum > avail) ? avail : maximum;
    if (frames > AUDIO_TRACE_TAP_FRAMES) frames = AUDIO_TRACE_TAP_FRAMES;

    FILE* f = std::fopen(path, "wb");
    if (!f) return -1;
    uint8_t h[44];
    const uint32_t bytes = static_cast<uint32_t>(frames * 4);
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 44 + bytes - 8.
    put_u32(h + 4, bytes + 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);
    put_u16(h + 22, 2);
    const uint32_t rate = static_cast<uint32_t>(t.rate.load(kRelaxed));
    put_u32(h + 24, rate);
    // Bytes per second, at 4 bytes a stereo frame: 44100 gives 176400.
    put_u32(h + 28, rate * 4);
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
        // Low byte first also puts the left sample before the right, the order WAV expects.
        for (uint32_t i = 0; i < n; ++i) put_u32(buf + 4 * i, slot_load(ring, first + done + i));
        ok = std::fwrite(buf, 4, n, f) == n;
        done += n;
    }
    // Closing flushes buffered data, so a full disk may show up only here.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) std::remove(path);  // a short write leaves no partial file behind
    return ok ? static_cast<int64_t>(frames) : -1;
}

}
