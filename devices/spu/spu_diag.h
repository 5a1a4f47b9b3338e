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
