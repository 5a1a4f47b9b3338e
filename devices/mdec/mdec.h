/* The MDEC room: the movie decoder and its IDCT; it may call guest time and the interrupt
 * controller only. Debug records: mdec_diag.h.
 * MDEC movie decoder: registers 0x1F801820 (command/data) and 0x1F801824 (control/status),
 * fed and drained by DMA channels 0 and 1. Commands run synchronously when their last
 * parameter arrives. */
#ifndef PSX_DEVICES_MDEC_H
#define PSX_DEVICES_MDEC_H

#include <stdint.h>
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MDEC_SNAPSHOT_VERSION 1u
#define MDEC_SNAPSHOT_HEADER_BYTES 340u
#define MDEC_DECODE_CYCLE_NEVER (UINT64_MAX - 999u)

/* Guest cycle of the last colour decode command (MDEC_DECODE_CYCLE_NEVER when none). */
extern uint64_t mdec_last_color_decode_cycle;
/* Decode commands executed. */
extern uint32_t g_mdec_decode_count;

/* Resets the decoder; also verifies the fast IDCT and colour paths against the reference
 * arithmetic and aborts the program on a mismatch. */
void mdec_init(void);

uint32_t mdec_read(int32_t addr);
void mdec_write(int32_t addr, uint32_t value);

/* DMA side. */
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count); /* words taken */
uint32_t mdec_dma_read_word(void);
uint32_t mdec_dma_read_words(uint32_t* dst, uint32_t count);          /* words read */
bool mdec_dma_write_ready(void);
bool mdec_dma_read_ready(void);

/* Movie detection for presentation: a colour decode within n frames (+ half a frame). */
bool mdec_recently_active(uint32_t n);
int64_t mdec_color_age_cycles(void);
uint32_t mdec_get_decode_count(void);

uint32_t mdec_snapshot_bytes(void);
void mdec_snapshot_write(uint8_t* buf);
int mdec_snapshot_read(const uint8_t* buf, uint32_t len);
/* The longest snapshot the MDEC can write (a largest command collected whole, the most output). */
uint32_t mdec_snapshot_max_bytes(void);

#ifdef __cplusplus
}
#endif

#endif
