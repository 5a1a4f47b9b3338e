/* Audio trace: an always-on recorder of four PCM taps (0 SPU output, 1 CD audio pushed to the
 * SPU, 2 frames handed to the audio device, 3 the SPU's dry voice mix), each keeping its last
 * 0x400000 stereo frames, and a ring of audio events. Each tap has one writer (tap 2: the
 * audio thread); its frame total is published with release/acquire, nothing is locked. Events
 * are recorded on the main thread. Plain C. */
#ifndef PSX_DEVICES_AUDIO_TRACE_H
#define PSX_DEVICES_AUDIO_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AudioTraceStats {
    uint64_t tap_total[4];
    uint64_t tap_nonzero[4];
    uint64_t tap_loud[4];
    int32_t tap_peak[4];
    uint64_t pump_calls;
    uint64_t pump_skips;
    uint64_t underruns;
    uint32_t queue_high_water;
    uint32_t queue_low_water;
    uint64_t mute_events;
    uint64_t unmute_events;
    uint64_t events_recorded;
} AudioTraceStats;

#define AUDIO_TRACE_TAP_FRAMES 0x400000u
#define AUDIO_TRACE_EVENT_RING 0x80000u

typedef struct AudioTraceEvent {
    uint64_t seq;
    uint64_t tap0_frames; /* total frames of tap 0 when recorded */
    int32_t frame;        /* as noted by audio_trace_note_frame */
    uint16_t kind;
    uint16_t zero;
    int32_t value;
    uint32_t value2;
} AudioTraceEvent;

void audio_trace_init(void);
void audio_trace_set_tap_rate(uint32_t tap, int32_t rate);
int32_t audio_trace_tap_rate(uint32_t tap);
void audio_trace_note_frame(int32_t frame);
/* frames: packed stereo frames (left in the low half). */
void audio_trace_pcm(uint32_t tap, const uint32_t* frames, int32_t count);
void audio_trace_event(uint16_t kind, int32_t value, uint32_t value2);
void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(uint32_t tap);
uint64_t audio_trace_events_total(void);
/* Copies the newest min(count, recorded, ring size) events, oldest first. */
uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t count);
/* Writes frames of a tap as a 16-bit stereo WAV into the working directory; start < 0 = the
 * oldest frame held, maximum 0 = all. A path with a folder part, "..", or a drive is refused.
 * Returns frames written or -1. */
int64_t audio_trace_dump_wav(uint32_t tap, const char* path, int64_t start, uint64_t maximum);

#ifdef __cplusplus
}
#endif

#endif
