// Per-frame decisions between input and presentation: load acceleration (disc loading run
// faster), movie auto-skip (the movie ended in guest memory or Start pressed), and the audio
// gate that follows them (fade-out and silence while a movie is skipped, the discarding sink
// while a load is accelerated, fade-in when sound returns). Main thread only.
#include <cstdint>

#include "cdrom/cdrom.h"
#include "core/sched/bios_hooks.h"
#include "core/exec/fntrace.h"
#include "core/bus/memory.h"
#include "devices/spu/audio_trace.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "host/frontend/frontend.h"
#include "host/frontend/audio/audio.h"
#include "host/frontend/internal.h"
#include "state/state.h"

namespace {

constexpr uint32_t kLoadRunMax = 1048576;
constexpr int kFadeFrames = 1764;
constexpr int32_t kMovieHangoverFrames = 8;

// Load acceleration.
uint32_t load_run = 0;
int32_t release_run = 0;
// Movie auto-skip.
uint32_t s_fmv_skip_last_mdec = 0;
int32_t s_fmv_skip_hold = 0;
// This frame's decisions, for the audio gate.
bool s_frame_accel = false, s_frame_skipping = false;
// Audio gate.
bool muted = false, sink_was_active = false;
int32_t hangover = 0;
SpuFrame s_fade_block[kFadeFrames];

bool resimulating_or_netplay() { return psx_netplay_active() || psx_selfcheck_resim_active(); }

// The fade-out that starts a movie skip: one block of SPU sound falling to silence.
void fade_out_block()
{
    const double volume = host_volume_get();
    const int32_t pending = sdl_audio_fadein_left;
    sdl_audio_fadein_left = 0;
    spu_render(s_fade_block, kFadeFrames);
    const double g0 = (1.0 - static_cast<double>(pending) / kFadeFrames) * volume / 100.0;
    for (int k = 0; k < kFadeFrames; ++k) {
        const double g = g0 * static_cast<double>(kFadeFrames - 1 - k) / (kFadeFrames - 1);
        s_fade_block[k].left = static_cast<int16_t>(s_fade_block[k].left * g);
        s_fade_block[k].right = static_cast<int16_t>(s_fade_block[k].right * g);
    }
    audio_trace_event(5, kFadeFrames, 0);
    sdl_audio_deliver(reinterpret_cast<const int16_t*>(s_fade_block), kFadeFrames);
}

void arm_fade_in(uint32_t origin)
{
    sdl_audio_fadein_left = kFadeFrames;
    audio_trace_event(6, kFadeFrames, origin);
    g_audio_unmute_resync = 1;
}

}  // namespace

extern "C" {

int32_t g_turbo_loads_enabled = 0;
int32_t g_turbo_load_release_frames = 6;
int32_t g_turbo_audio_sink_active = 0;

void load_acceleration_frame(int* active, int* data_read, int* loading, int* run_length)
{
    bool accel = false;
    int is_loading = 0;
    uint32_t run = 0;
    if (g_turbo_loads_enabled && !resimulating_or_netplay()) {
        is_loading = fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
        if (is_loading) {
            if (load_run >= kLoadRunMax) {
                release_run = g_turbo_load_release_frames;
                accel = true;
            } else {
                const uint32_t previous = load_run++;
                if (previous > 2 || release_run > 0) {
                    release_run = g_turbo_load_release_frames;
                    accel = true;
                }
            }
        } else {
            load_run = 0;
            if (release_run >= 1) {
                --release_run;
                accel = true;
            }
        }
        run = load_run < 65535 ? load_run : 65535;
    } else {
        load_run = 0;
        release_run = 0;
    }
    *active = (psx_bios_hle_boot_turbo_active() || accel) ? 1 : 0;
    *data_read = cdrom_data_read_active();
    *loading = is_loading;
    *run_length = static_cast<int>(run);
    s_frame_accel = *active != 0;
}

int movie_auto_skip_frame(void)
{
    s_frame_skipping = false;
    if (!g_auto_skip_fmv || resimulating_or_netplay()) return 0;
    const uint32_t n = mdec_get_decode_count();
    const bool decoding = n != s_fmv_skip_last_mdec;
    s_fmv_skip_last_mdec = n;
    const bool xa = cdrom_xa_stream_active() != 0;
    if (decoding && (xa || g_fmv_skip_no_xa))
        s_fmv_skip_hold = (g_fmv_skip_no_xa && !xa) ? g_fmv_skip_no_xa_hold : 4;
    else if (s_fmv_skip_hold > 0)
        --s_fmv_skip_hold;
    if (s_fmv_skip_hold < 1 || !(xa || g_fmv_skip_no_xa)) return 0;
    if (g_fmv_skip_total_table != 0) {
        const uint32_t index = psx_read_byte(static_cast<uint32_t>(g_fmv_skip_movie_id)) & 0xFFu;
        psx_write_half(static_cast<uint32_t>(g_fmv_skip_total_table) + 2u * index,
                       static_cast<uint32_t>(g_fmv_skip_end_total) & 0xFFFFu);
    } else {
        sio_set_pad_state_slot(0, 0xFFF7);
    }
    s_frame_skipping = true;
    return 1;
}

void sdl_audio_update(void)
{
    audio_trace_note_frame(static_cast<int32_t>(s_frame_count));
    if (s_frame_skipping) {
        if (!muted) {
            fade_out_block();
            muted = true;
        }
        s_audio_gate = 1;
        hangover = kMovieHangoverFrames;
        return;
    }
    if (muted) {
        if (hangover > 0) {
            --hangover;
            return;
        }
        muted = false;
        arm_fade_in(0);
    }
    if (s_frame_accel && g_turbo_audio_sink_enabled) {
        g_turbo_audio_sink_active = 1;
        if (!sink_was_active) {
            audio_trace_event(5, 0, 2);
            sink_was_active = true;
        }
        s_audio_gate = 2;
        sdl_audio_pump_discard(1);
        return;
    }
    g_turbo_audio_sink_active = 0;
    if (sink_was_active) {
        sink_was_active = false;
        arm_fade_in(2);
    }
    s_audio_gate = 0;
    sdl_audio_pump_discard(0);
}

}  // extern "C"
