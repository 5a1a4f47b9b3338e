/* SPU diagnostics: the voice event ring, the CD-audio input counters, the statistics the
 * display shows and the shadow mixer's state. Read by the debug tools, reports and the
 * statistics display only; the bus, the catch-up and savestates use devices/spu/spu.h. */
#ifndef PSX_DEVICES_SPU_DIAG_H
#define PSX_DEVICES_SPU_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_SPU_EVENT_RING 0x100000u

/* Voice events: kinds 1 KEYON, 2 KEYOFF, 3 END_STOP, 4 END_LOOP, 5 IRQ (voice 0xFF). */
typedef struct SpuEventRecord {
    uint64_t seq;
    uint32_t frame;
    uint8_t kind;
    uint8_t voice;
    uint16_t pitch;
    uint32_t address;
    uint32_t adsr;   /* ADSR1 | ADSR2 << 16 */
    uint32_t volume; /* left | right << 16 */
} SpuEventRecord;

uint64_t spu_event_total(void);
/* Copies the newest min(count, total, ring size) records, oldest first. */
uint32_t spu_event_get(SpuEventRecord* out, uint32_t count);
void spu_event_reset(void);

typedef struct SpuCdAudioStats {
    uint32_t held;
    uint64_t pushed;
    uint64_t overflow;
    uint64_t underflow;
} SpuCdAudioStats;
void spu_cd_audio_stats(SpuCdAudioStats* out);

/* Counters for the statistics display and diagnostics. */
typedef struct SpuDebugInfo {
    uint16_t control;
    uint32_t active_voices; /* bit n = voice n plays */
    uint32_t key_on_count;
    uint64_t render_frames;
    uint64_t nonzero_frames;
    int32_t last_peak;
    int32_t peak;
} SpuDebugInfo;
void spu_debug_info(SpuDebugInfo* out);
/* Registers and latches outside the voices. Addresses in bytes (register x 8). */
typedef struct SpuGlobalState {
    uint16_t ctrl, main_vol_l, main_vol_r; /* raw registers */
    int16_t main_cur_l, main_cur_r;        /* current main volume (the sweep in sweep mode) */
    int16_t cd_vol_l, cd_vol_r;
    uint32_t kon, koff, pmon, non, eon, endx, active_mask; /* 24-bit voice masks */
    uint8_t irq_flag, reverb_on, sweep_main;              /* sweep_main: bit 0 left, bit 1 right */
    uint32_t irq_addr, reverb_base, reverb_cur, capture_pos;
    uint16_t noise_lfsr;
    uint32_t sweep_l_mask, sweep_r_mask; /* voices whose left / right volume sweeps */
} SpuGlobalState;
void spu_get_global_state(SpuGlobalState* out);
typedef struct SpuVoiceState {
    int32_t active;
    uint16_t vol_l, vol_r, pitch, start_reg, adsr_lo, adsr_hi, repeat_reg; /* raw registers */
    uint32_t cur_addr, repeat_addr;                                        /* bytes */
    uint8_t flags, env_phase;
    int32_t sample_index;
    uint32_t phase;
    int16_t env_level;
    int32_t vol_cur_l, vol_cur_r;
} SpuVoiceState;
/* 0 for a voice outside 0..23 (out then zeroed). */
int spu_get_voice_state(int voice, SpuVoiceState* out);

typedef struct SpuShadowInfo {
    uint32_t processed;
    uint32_t engaged;
    uint64_t degrade_count;
    float last_correlation;
    float last_level_ratio;
    float gain;
    char last_message[160];
} SpuShadowInfo;
void spu_shadow_get_info(SpuShadowInfo* out);

#ifdef __cplusplus
}
#endif

#endif
