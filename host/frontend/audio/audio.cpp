// Audio output: the host audio stream wrapper, the SPU pump with its fade-in and host volume,
// the two delivery modes (resampler pulled by the device thread, or the device queue), audio
// start-up and shutdown, and the statistics query.
#include "host/frontend/audio/audio.h"

#include <atomic>
#include <cstring>

#include "core/timing/cycles.h"
#include "devices/spu/audio_trace.h"
#include "devices/spu/spu.h"
#include "host/frontend/frontend.h"
#include "host/sdl3/audio_adapter.h"
#include "platform/env.h"
#include "state/state.h"

using namespace sdl3;

namespace {

// CPU cycles per SPU frame: 33868800 Hz / 44100 Hz.
constexpr int kCyclesPerFrame = 768;
constexpr int kPumpFrames = 2048;
// 40 ms at 44100 frames per second.
constexpr int kFadeFrames = 1764;
// The pump tests with a strict "<", so a queue of exactly 35280 bytes (200 ms) still takes more.
constexpr uint32_t kLegacyQueueCap = 35281;  // just over 200 ms at 176400 bytes per second
constexpr int kFeedChunk = 16384;

// ---- the stream wrapper ----
SDL_AudioStream* s_stream = nullptr;
// Read by the device thread. The user pointer is stored before the function with release order, so
// a thread that sees the function also sees its user pointer.
std::atomic<PsxSdlAudioPullFn> s_pull{nullptr};
std::atomic<void*> s_pull_user{nullptr};

// Stream callback: the bytes the device wants, in chunks the pull callback fills.
void psx_sdl3_audio_feed(void*, SDL_AudioStream* stream, int additional, int)
{
    uint8_t chunk[kFeedChunk];
    while (additional > 0) {
        const PsxSdlAudioPullFn pull = s_pull.load(std::memory_order_acquire);
        if (!pull) break;
        const int n = additional < kFeedChunk ? additional : kFeedChunk;
        pull(s_pull_user.load(std::memory_order_relaxed), chunk, n);
        // A refused write ends the request, since the loop would otherwise keep pulling audio that
        // cannot be delivered.
        if (!SDL_PutAudioStreamData(stream, chunk, n)) break;
        additional -= n;
    }
}

// ---- front-end state ----
std::atomic<bool> s_drc_ready{false};
// Aligned to 4 because the trace reads the frames as 32-bit words.
alignas(4) SpuFrame sdl_audio_buf[kPumpFrames];
static_assert(sizeof(SpuFrame) == 4, "packed stereo frames");
int s_legacy_mode = -1;

// Pump bookkeeping.
bool s_have_last_cycle = false;
uint64_t s_last_cycle = 0;
// Cycles left over from the last pump, less than one frame's worth. They are added to the next
// pump so that rounding does not make the sound drift from the guest clock.
uint64_t s_cycle_carry = 0;
// Set once the pump has queued sound; before that an empty queue is just start-up and not an
// underrun.
bool s_sound_queued = false;
uint64_t s_last_underruns = 0;

// Gains convert by truncation toward zero.
void scale_frame(SpuFrame& f, double gain)
{
    f.left = static_cast<int16_t>(f.left * gain);
    f.right = static_cast<int16_t>(f.right * gain);
}

}  // namespace

extern "C" {

// The open device's id; 0 means closed, and the delivery paths test it first.
uint32_t sdl_audio_device = 0;
// Pushed by the pump and pulled by the device thread; both do so under the stream lock.
RabState s_drc{};
int32_t g_audio_host_rate = 0;
int32_t sdl_audio_fadein_left = 0;
int32_t s_audio_gate = 0;
bool g_audio_cycle_resync = false;
int32_t g_audio_unmute_resync = 0;
uint64_t g_legacy_underruns = 0, g_turbo_audio_sink_frames = 0;

// ---- wrapper ----

uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec* request, PsxSdlAudioSpec* result)
{
    // One stream at a time: a second open answers 0 until psx_sdl_audio_close has run.
    if (!request || s_stream) return 0;
    s_pull_user.store(request->userdata, std::memory_order_relaxed);
    s_pull.store(request->callback, std::memory_order_release);
    // The callback decides the mode: with one the device thread pulls, without one the caller
    // queues data itself.
    const SDL_AudioSpec spec{request->format, request->channels, request->frequency};
    s_stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec,
                                         request->callback ? psx_sdl3_audio_feed : nullptr, nullptr);
    if (!s_stream) {
        s_pull.store(nullptr, std::memory_order_release);
        s_pull_user.store(nullptr, std::memory_order_relaxed);
        return 0;
    }
    // The result repeats the request and not the hardware's own format, because the SDL stream
    // converts between the two.
    if (result) {
        std::memset(static_cast<void*>(result), 0, sizeof *result);
        result->frequency = request->frequency;
        result->format = request->format;
        result->channels = request->channels;
        result->samples = request->samples;
    }
    return SDL_GetAudioStreamDevice(s_stream);
}

int psx_sdl_audio_resume(uint32_t)
{
    return s_stream && SDL_ResumeAudioStreamDevice(s_stream) ? 0 : -1;
}

void psx_sdl_audio_close(void)
{
    // Destroying the stream also closes its device, so the feed callback has stopped before the
    // pull pointers are cleared.
    if (s_stream) SDL_DestroyAudioStream(s_stream);
    s_stream = nullptr;
    s_pull.store(nullptr, std::memory_order_release);
    s_pull_user.store(nullptr, std::memory_order_relaxed);
}

void psx_sdl_audio_clear(void)
{
    if (s_stream) SDL_ClearAudioStream(s_stream);
}

uint32_t psx_sdl_audio_queued_size(void)
{
    if (!s_stream) return 0;
    const int n = SDL_GetAudioStreamQueued(s_stream);
    // SDL reports an error as a negative count, which is answered as an empty queue.
    return n > 0 ? static_cast<uint32_t>(n) : 0u;
}

int psx_sdl_audio_queue(uint32_t, const void* bytes, uint32_t length)
{
    return s_stream && SDL_PutAudioStreamData(s_stream, bytes, static_cast<int>(length)) ? 0 : -1;
}

void psx_sdl_audio_lock(uint32_t)
{
    // SDL holds this same lock while it runs the stream callback, so the callback cannot run
    // between lock and unlock.
    if (s_stream) SDL_LockAudioStream(s_stream);
}

void psx_sdl_audio_unlock(uint32_t)
{
    if (s_stream) SDL_UnlockAudioStream(s_stream);
}

// ---- front end ----

void sdl_drc_callback(void*, uint8_t* buffer, int bytes)
{
    if (bytes <= 0) return;
    // Plays silence until frontend_audio_open has set up the resampler. The acquire pairs with the
    // release store there, so s_drc is seen fully initialised.
    if (!s_drc_ready.load(std::memory_order_acquire)) {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        return;
    }
    // The byte buffer handed in need not be aligned for 16-bit samples, so the resampler writes
    // here first and the result is copied. One pass covers at most 4096 frames.
    alignas(4) int16_t pcm[kFeedChunk / 2];
    for (int frames = bytes / 4; frames > 0;) {
        const int n = frames < kFeedChunk / 4 ? frames : kFeedChunk / 4;
        rab_pull(&s_drc, pcm, n);
        std::memcpy(buffer, pcm, static_cast<size_t>(n) * 4);
        audio_trace_pcm(2, reinterpret_cast<const uint32_t*>(pcm), n);
        buffer += n * 4;
        frames -= n;
    }
    // Bytes beyond the last whole frame are zeroed: a request for 4098 bytes gives 1024 frames and
    // 2 zero bytes.
    if (bytes % 4) std::memset(buffer, 0, static_cast<size_t>(bytes % 4));
}

bool audio_legacy_mode(void) { return psx_env_switch("PSXVARNOK_AUDIO_LEGACY", &s_legacy_mode) != 0; }

bool sdl_audio_resampler_ready(void) { return s_drc_ready.load(std::memory_order_relaxed); }

void sdl_audio_deliver(const int16_t* frames, int n)
{
    if (!sdl_audio_device || n <= 0) return;
    if (audio_legacy_mode()) {
        psx_sdl_audio_queue(sdl_audio_device, frames, static_cast<uint32_t>(n) * 4u);
    } else if (s_drc_ready.load(std::memory_order_relaxed)) {
        psx_sdl_audio_lock(sdl_audio_device);
        rab_push(&s_drc, frames, n);
        psx_sdl_audio_unlock(sdl_audio_device);
    }
}

void sdl_audio_pump_discard(int discard)
{
    // First decide whether this pump's sound will be delivered. The SPU is rendered further down
    // whatever the answer, so a full queue drops sound without holding back the guest's SPU.
    const bool legacy = audio_legacy_mode();
    bool deliver = false;
    uint32_t level = 0;
    if (!discard) {
        if (legacy && sdl_audio_device) {
            const uint32_t queued = psx_sdl_audio_queued_size();
            level = queued;
            if (queued == 0 && s_sound_queued) {
                ++g_legacy_underruns;
                audio_trace_event(4, 0, 0);
                deliver = true;
            } else if (queued < kLegacyQueueCap) {
                deliver = true;
            } else {
                audio_trace_event(3, static_cast<int32_t>(queued), 0);
            }
        } else if (!legacy && sdl_audio_device && s_drc_ready.load(std::memory_order_relaxed)) {
            level = static_cast<uint32_t>(s_drc.stats.fill_ms);
            const uint64_t underruns = s_drc.stats.underruns;
            // After a resync the underrun count is only taken as the new base, so underruns from
            // the gap are not traced as fresh ones.
            if (g_audio_unmute_resync) {
                s_last_underruns = underruns;
                g_audio_unmute_resync = 0;
            } else if (underruns > s_last_underruns) {
                audio_trace_event(4, static_cast<int32_t>(underruns - s_last_underruns), 1);
                s_last_underruns = underruns;
            }
            deliver = true;
        }
    }

    const uint64_t now = psx_get_cycle_count();
    // Restarts the clock at the current cycle: the cycles since the last pump are dropped and
    // nothing is rendered for them. The legacy queue is emptied; otherwise the underrun base is
    // renewed on the next delivering pump.
    if (g_audio_cycle_resync) {
        s_have_last_cycle = true;
        s_last_cycle = now;
        s_cycle_carry = 0;
        g_audio_cycle_resync = false;
        if (legacy && sdl_audio_device)
            psx_sdl_audio_clear();
        else
            g_audio_unmute_resync = 1;
        return;
    }

    // The first pump owes nothing, as there is no earlier cycle to count from. Example: 1900
    // cycles passed plus a carry of 100 make 2000, which gives 2 frames and a new carry of 464.
    const uint64_t owed = (s_have_last_cycle ? now - s_last_cycle : 0) + s_cycle_carry;
    uint64_t frames = owed / kCyclesPerFrame;
    s_cycle_carry = owed % kCyclesPerFrame;
    s_last_cycle = now;
    s_have_last_cycle = true;
    if (frames == 0) return;
    // After a long stall only 2048 frames (about 46 ms) are rendered and the rest of the debt is
    // forgotten. Under netplay the debt is kept whole, and the loop below renders it in blocks
    // that fit the buffer.
    if (frames > kPumpFrames && !psx_netplay_active()) {
        frames = kPumpFrames;
        s_cycle_carry = 0;
    }
    audio_trace_event(2, static_cast<int32_t>(frames), level);

    int n = 0;
    for (uint64_t left = frames; left > 0;) {
        n = static_cast<int>(left < kPumpFrames ? left : kPumpFrames);
        spu_render(sdl_audio_buf, n);
        left -= static_cast<uint64_t>(n);
        if (discard) {
            g_turbo_audio_sink_frames += static_cast<uint64_t>(n);
            audio_trace_event(10, n, 0);
        }
    }
    // Leaving before the fade means that sound nobody hears does not use up the fade-in.
    if (discard || !deliver || !sdl_audio_device) return;

    SpuFrame* f = sdl_audio_buf;
    const int32_t left_fade = sdl_audio_fadein_left;
    // Linear ramp over kFadeFrames that may span several pumps. With 1764 frames left and n = 735
    // the gain starts at 0 and rises by 1/1764 per frame; the next pump has 1029 left and starts
    // at 735/1764, where this one stopped.
    if (left_fade > 0) {
        const int m = left_fade < n ? left_fade : n;
        const double start = 1.0 - static_cast<double>(left_fade) / kFadeFrames;
        const double inc = (1.0 - static_cast<double>(left_fade - m) / kFadeFrames - start) / m;
        for (int k = 0; k < m; ++k) scale_frame(f[k], start + inc * k);
        sdl_audio_fadein_left = left_fade - m;
    }
    const int volume = host_volume_get();
    // At 100 or more the samples pass unchanged; 50 halves them.
    if (volume <= 99)
        for (int k = 0; k < n; ++k) scale_frame(f[k], volume / 100.0);
    if (legacy) {
        audio_trace_pcm(2, reinterpret_cast<const uint32_t*>(f), n);
        psx_sdl_audio_queue(sdl_audio_device, f, static_cast<uint32_t>(n) * 4u);
        s_sound_queued = true;
    } else {
        // Keeps the device thread out of rab_pull while the frames go in.
        psx_sdl_audio_lock(sdl_audio_device);
        rab_push(&s_drc, reinterpret_cast<const int16_t*>(f), n);
        psx_sdl_audio_unlock(sdl_audio_device);
    }
}

void sdl_audio_pump(void) { sdl_audio_pump_discard(0); }

void sdl_audio_pump_midframe(void)
{
    // Gate 1 skips the pump and leaves the last cycle alone, so the time stays owed to a later
    // pump. Gate 2 renders and throws the sound away; other values deliver it.
    if (s_audio_gate == 1) return;
    sdl_audio_pump_discard(s_audio_gate == 2);
}

int frontend_audio_open(void)
{
    // Opening again while a device is open counts as success and changes nothing.
    if (sdl_audio_device) return 1;
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) return 0;
    const bool legacy = audio_legacy_mode();
    PsxSdlAudioSpec want{};
    // The queue takes the SPU's frames as they are: a legacy stream runs at their rate.
    want.frequency = legacy ? 44100 : g_audio_freq;
    want.format = SDL_AUDIO_S16LE;
    want.channels = 2;
    want.samples = 1024;
    want.pull_mode = legacy ? 0 : 1;
    want.callback = legacy ? nullptr : sdl_drc_callback;
    PsxSdlAudioSpec got{};
    sdl_audio_device = psx_sdl_audio_open(&want, &got);
    if (!sdl_audio_device) return 0;
    if (!legacy) {
        RabConfig cfg;
        rab_config_defaults(&cfg);
        cfg.input_rate = 44100.0;
        cfg.output_rate = got.frequency;
        // The ready flag is raised only when the resampler was set up. If that fails the device
        // stays open and sdl_drc_callback supplies silence.
        if (rab_init(&s_drc, &cfg) == 0) s_drc_ready.store(true, std::memory_order_release);
    }
    g_audio_host_rate = got.frequency;
    audio_trace_set_tap_rate(2, got.frequency);
    // SDL opens the stream paused, so the callback starts asking for data only now, after the
    // resampler is prepared.
    psx_sdl_audio_resume(sdl_audio_device);
    return 1;
}

void frontend_audio_shutdown(void)
{
    // The stream goes first: once it is closed the device thread no longer pulls from s_drc, which
    // can then be freed.
    if (sdl_audio_device) {
        psx_sdl_audio_clear();
        psx_sdl_audio_close();
        sdl_audio_device = 0;
    }
    if (s_drc_ready.load(std::memory_order_relaxed)) {
        s_drc_ready.store(false, std::memory_order_release);
        rab_free(&s_drc);
    }
}

int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overruns,
                        double* correction, int32_t* legacy, int32_t* host_rate)
{
    // Each output pointer may be null. The return value is 1 when there is a live output to report
    // on.
    const bool is_legacy = audio_legacy_mode();
    if (legacy) *legacy = is_legacy ? 1 : 0;
    if (host_rate) *host_rate = g_audio_host_rate;
    if (!is_legacy && s_drc_ready.load(std::memory_order_relaxed)) {
        if (fill_ms) *fill_ms = s_drc.stats.fill_ms;
        if (target_ms) *target_ms = s_drc.cfg.target_latency_ms;
        if (underruns) *underruns = s_drc.stats.underruns;
        if (overruns) *overruns = s_drc.stats.overruns;
        if (correction) *correction = s_drc.stats.correction;
        return 1;
    }
    // Also reached in resampler mode while the resampler is not ready. Queued bytes become
    // milliseconds at 44100 frames of 4 bytes: 17640 bytes are 100 ms.
    if (fill_ms) *fill_ms = sdl_audio_device ? psx_sdl_audio_queued_size() / 176400.0 * 1000.0 : 0.0;
    if (target_ms) *target_ms = 0.0;
    if (underruns) *underruns = g_legacy_underruns;
    if (overruns) *overruns = 0;
    if (correction) *correction = 0.0;
    return sdl_audio_device ? 1 : 0;
}

}  // extern "C"
