/* SPU as the core sees it. Until the SPU is built: registers read 0 (so SPUCNT bit 6 is clear and
 * the sample event stays off), writes are dropped, DMA reads give 0, sound RAM is a real zeroed
 * 512 KiB buffer, CD audio is accepted and discarded, rendering produces silence. Plain C. */
#ifndef PSX_DEVICES_SPU_H
#define PSX_DEVICES_SPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_SPU_RAM_BYTES 0x80000u

typedef struct SpuFrame {
    int16_t left;
    int16_t right;
} SpuFrame;

void spu_init(void);
uint16_t spu_read(uint32_t addr);
void spu_write(uint32_t addr, uint16_t value);
uint16_t spu_ctrl_read(void);

/* DMA channel 4. */
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
int spu_dma_ready(void);

uint8_t* spu_get_ram(void);
uint8_t* spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);
uint32_t spu_ram_peek(uint32_t addr, void* dst, uint32_t length);

/* CD-audio input: packed stereo frames, left in the low half. */
void spu_cd_audio_push(const uint32_t* frames, int count);
void spu_cd_audio_reset(void);

/* Renders count 44.1 kHz stereo frames into frames (nothing for NULL or count < 1). */
void spu_render(SpuFrame* frames, int count);
void spu_shadow_set_enabled(int enabled);

/* Snapshot (savestate section 9; sound RAM is section 10). */
uint32_t spu_snapshot_bytes(void);
void spu_snapshot_write(uint8_t* buf);
int spu_snapshot_read(const uint8_t* buf, uint32_t len);
void spu_snapshot_part_digests(uint32_t out[3]);

#ifdef __cplusplus
}
#endif

#endif
