/* The front end's audio room: the pump, the adaptive-rate resampler (resampler.h) and the
 * output stream; it may call the SPU's render side and host/sdl3/audio_adapter.h.
 * Audio output: a thin wrapper over one host audio stream (psx_sdl_audio_), the pump that turns
 * guest time into SPU frames and hands them to the resampler (stream mode) or the device queue
 * (legacy mode, PSXVARNOK_AUDIO_LEGACY), its start-up and shutdown, and the statistics query.
 * Main thread, except the pull callback (audio thread). Plain C. */
#ifndef PSX_HOST_FRONTEND_AUDIO_H
#define PSX_HOST_FRONTEND_AUDIO_H

#include <stdbool.h>
#include <stdint.h>

#include "host/frontend/audio/resampler.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxSdlAudioPullFn)(void* userdata, uint8_t* buffer, int bytes);

typedef struct PsxSdlAudioSpec {
    int32_t frequency;
    int32_t format; /* 0x8010: signed 16-bit little-endian */
    uint8_t channels;
    uint16_t samples;
    int32_t pull_mode;
    PsxSdlAudioPullFn callback; /* null: the stream is fed by psx_sdl_audio_queue */
    void* userdata;
} PsxSdlAudioSpec;

uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec* request, PsxSdlAudioSpec* result);
int psx_sdl_audio_resume(uint32_t device);
void psx_sdl_audio_close(void);
void psx_sdl_audio_clear(void);
uint32_t psx_sdl_audio_queued_size(void);
int psx_sdl_audio_queue(uint32_t device, const void* bytes, uint32_t length);
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);

/* Front-end audio state. */
extern uint32_t sdl_audio_device;   /* 0: no audio */
extern RabState s_drc;
extern int32_t g_audio_host_rate;
extern int32_t sdl_audio_fadein_left; /* frames of fade-in still to apply */
extern int32_t s_audio_gate;          /* 0 normal, 1 muted (movie skip), 2 discarding (load sink) */
extern bool g_audio_cycle_resync;     /* set after a state load: restart the cycle bookkeeping */
extern int32_t g_audio_unmute_resync; /* restart the underrun bookkeeping after a fade-in */
extern uint64_t g_legacy_underruns, g_turbo_audio_sink_frames;

/* Stream mode's pull callback: silence until the resampler is ready. */
void sdl_drc_callback(void* userdata, uint8_t* buffer, int bytes);
bool audio_legacy_mode(void);
/* Whether the resampler was built (the pull callback feeds silence until then). */
bool sdl_audio_resampler_ready(void);

/* The pump with its discard flag: renders the SPU frames owed since the last call and
 * delivers them, or discards them (load-acceleration sink). sdl_audio_pump() is the same with
 * discard 0. */
void sdl_audio_pump_discard(int discard);
/* Hands n stereo frames to the device: queued (legacy) or pushed into the resampler under the
 * stream lock. Nothing without a device. */
void sdl_audio_deliver(const int16_t* frames, int n);

/* Start-up's audio step for a windowed run: the audio subsystem, the device, the resampler,
 * the trace rate of tap 2, resume. Any failure leaves the run without sound. Returns whether
 * a device is open. */
int frontend_audio_open(void);
/* Closes the device, then frees the resampler. */
void frontend_audio_shutdown(void);

int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overruns,
                        double* correction, int32_t* legacy, int32_t* host_rate);

#ifdef __cplusplus
}
#endif

#endif
