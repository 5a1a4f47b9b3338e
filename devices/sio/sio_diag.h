/* SIO and memory-card diagnostics: the card transaction and hand-off rings, the byte and IRQ
 * traces, the protocol counters and the cards' debug getters. Read by the debug tools and the
 * reports only; the bus, the catch-up and savestates use devices/sio/sio.h. */
#ifndef PSX_DEVICES_SIO_DIAG_H
#define PSX_DEVICES_SIO_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One closed (or the open) card transaction. */
typedef struct McTxnRecord {
    uint32_t txn;
    uint32_t seq_open, seq_last;
    uint32_t func_open, func_close;
    uint8_t port, cmd;
    int16_t sector;
    uint16_t acks;
    uint8_t state_at_close, outcome;
    uint16_t bytes;
    uint8_t sent[256];
    uint8_t reply[256];
} McTxnRecord;
#define SIO_CARD_TXN_RING 65536u
/* Outcomes: 1 completed, 2 superseded, 3 SIO reset, 4 other port, 5 unknown command, 6 other. */
uint32_t sio_get_card_txns(const McTxnRecord** ring, uint32_t* index, int* open);
const McTxnRecord* sio_get_card_txn_live(void);

typedef struct CardHandoffRecord {
    uint8_t kind, detail;
    uint16_t imask;
    uint32_t store_pc, func, result_word, wait_word, done_word;
    uint64_t cycle;
} CardHandoffRecord;
const CardHandoffRecord* sio_get_card_handoff(uint32_t* index, uint32_t* count);
uint32_t sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);

typedef struct SioTraceRecord {
    uint32_t seq;
    uint8_t sent, reply, card_before, card_after, dev_before, dev_after, abort, countdown;
    uint16_t ctrl;
    uint8_t in_exception, guest_7514;
    uint32_t func, sr;
    uint8_t parked_state[2];
} SioTraceRecord;
typedef struct SioIrqRecord {
    uint32_t seq, bytes;
    uint16_t istat_before, istat_after, ctrl;
    uint8_t card_state, device, guest_7514, source, slot, delay;
    uint32_t func;
} SioIrqRecord;
#define SIO_TRACE_RING 1048576u
/* Rings are allocated on first use: null (index 0) until a byte or an IRQ was recorded. */
uint32_t sio_get_trace(const SioTraceRecord** ring, uint32_t* index);
uint32_t sio_get_irq_ring(const SioIrqRecord** ring, uint32_t* index);
uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint32_t sio_get_mc_abort_ctrl(void);
int32_t sio_get_mc_max_state(void);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint32_t sio_get_last_ctrl_on_tx(void);
uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);
void sio_get_freeze_diag(int* pending, int* countdown, uint16_t* stat, uint16_t* ctrl, int* card_active);
void sio_get_pace_state(uint64_t out[16]);
void sio_get_burst_stats(uint8_t out[80]);
/* ACK arming audit per device class active at a TX write: 0 card, 1 pad, 2 none. */
typedef struct SioArmAudit {
    uint32_t tx_total, armed, no_ack, no_ackirqen;
    uint16_t ctrl_last, stat_pre_last, stat_post_last;
} SioArmAudit;
void sio_get_card_arm_audit(SioArmAudit out[3]);
/* The SIO interrupt countdown after the last TX write to a card. */
int32_t sio_get_card_arm_countdown_after(void);
/* 1 while a byte shift or an ACK is being timed. */
int32_t sio_get_timing_active(void);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);

/* Debug getters: -1 for slot > 1 / bytes copied (clamped at the image end). */
int memcard_debug_info(int slot, const char** path, uint8_t first_two_bytes[2], int* present, int* dirty);
uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t len, uint8_t* dst);

#ifdef __cplusplus
}
#endif

#endif
