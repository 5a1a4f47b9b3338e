/* MDEC diagnostics: the decoder's debug snapshot, its event ring and the DMA notes the DMA
 * controller leaves in it. Read by the debug tools only; the bus, the DMA data path and
 * savestates use devices/mdec/mdec.h. */
#ifndef PSX_DEVICES_MDEC_DIAG_H
#define PSX_DEVICES_MDEC_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MdecDebugState {
    uint32_t command, expected, received;
    uint32_t output_length, output_pos;
    uint8_t depth, set_bit15, signed_output, current_block;
    uint8_t busy, dma_in_enable, dma_out_enable, reserved;
    uint32_t last_status;
    uint32_t input_pos_reached;
    uint32_t empty_reads;
    uint32_t blocks_output, blocks_started, last_result;
    uint32_t dma_in_words, output_words_read;
} MdecDebugState;

void mdec_debug_get_state(MdecDebugState* out);
uint32_t mdec_debug_get_event_total(void);
uint32_t mdec_debug_copy_events(void* out, uint32_t max);
void mdec_debug_clear(void);
void mdec_debug_dma_in_start(uint32_t addr);
void mdec_debug_dma_out_start(uint32_t addr);
void mdec_debug_dma_in_end(uint32_t addr, uint32_t words);
void mdec_debug_dma_out_end(uint32_t addr, uint32_t words);

#ifdef __cplusplus
}
#endif

#endif
