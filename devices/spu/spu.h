/* The SPU room: voices, reverb, CD-audio input, the shadow mixer and the audio trace; it may
 * call guest time and the interrupt controller (core/sched/irq.h). Debug records: spu_diag.h.
 * SPU: 512 KiB of sound RAM, the registers at 0x1F801C00-0x1F801DFF, DMA channel 4, 24 ADPCM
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

/* CD-audio input: packed stereo frames at 44.1 kHz, left in the low half. */
void spu_cd_audio_push(const uint32_t* frames, int count);
void spu_cd_audio_reset(void);

/* Renders count 44.1 kHz stereo frames into frames (nothing for NULL or count < 1). */
void spu_render(SpuFrame* frames, int count);

/* Shadow mixer. set_enabled stores the configured value; the environment variable
 * PSX_AUDIO_SHADOW, when present, decides instead on the next spu_shadow_enabled. */
void spu_shadow_set_enabled(int enabled);
int spu_shadow_enabled(void);
void spu_shadow_reset(void);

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
