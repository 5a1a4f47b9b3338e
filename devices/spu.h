/* SPU: 512 KiB of sound RAM, the registers at 0x1F801C00-0x1F801DFF, DMA channel 4, 24 ADPCM
 * voices with envelopes, noise, half-rate reverb, the CD-audio input ring, capture buffers and
 * interrupt 9 on a watched address; output rendered on demand at 44.1 kHz. The optional shadow
 * mixer re-mixes the voices in floating point and replaces the output while its verifier
 * agrees. Main thread only. Plain C. */
#ifndef PSX_DEVICES_SPU_H
#define PSX_DEVICES_SPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_SPU_RAM_BYTES 0x80000u
#define PSX_SPU_SNAPSHOT_BYTES 3120u
#define PSX_SPU_CD_RING_FRAMES 352800u
#define PSX_SPU_EVENT_RING 0x100000u

typedef struct SpuFrame {
    int16_t left;
    int16_t right;
} SpuFrame;

void spu_init(void);
uint16_t spu_read(uint32_t addr);
void spu_write(uint32_t addr, uint16_t value);
uint16_t spu_ctrl_read(void);

/* DMA channel 4: one word per call at the transfer address. */
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
int spu_dma_ready(void);

uint8_t* spu_get_ram(void);
uint8_t* spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);
uint32_t spu_ram_peek(uint32_t addr, void* dst, uint32_t length);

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

/* CD-audio input: packed stereo frames at 44.1 kHz, left in the low half. */
void spu_cd_audio_push(const uint32_t* frames, int count);
void spu_cd_audio_reset(void);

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

/* Renders count 44.1 kHz stereo frames into frames (nothing for NULL or count < 1). */
void spu_render(SpuFrame* frames, int count);

/* Shadow mixer. set_enabled stores the configured value; the environment variable
 * PSX_AUDIO_SHADOW, when present, decides instead on the next spu_shadow_enabled. */
typedef struct SpuShadowInfo {
    uint32_t processed;
    uint32_t engaged;
    uint64_t degrade_count;
    float last_correlation;
    float last_level_ratio;
    float gain;
    char last_message[160];
} SpuShadowInfo;
void spu_shadow_set_enabled(int enabled);
int spu_shadow_enabled(void);
void spu_shadow_reset(void);
void spu_shadow_get_info(SpuShadowInfo* out);

/* Snapshot (savestate section 9; sound RAM is section 10). The reader checks every field
 * before applying any and refuses a bad snapshot whole (result 0). */
uint32_t spu_snapshot_bytes(void);
void spu_snapshot_write(uint8_t* buf);
int spu_snapshot_read(const uint8_t* buf, uint32_t len);
void spu_snapshot_part_digests(uint32_t out[3]);

#ifdef __cplusplus
}
#endif

#endif
