// What the SIO port's files share: the registers and routing state (sio.cpp), the pad
// protocol (sio_pad.cpp), the card protocol (memcard_protocol.cpp) and the card transaction
// watch (sio_card_watch.cpp).
#pragma once

#include <cstdint>

#include "devices/device.h"

// Registers and routing (sio.cpp).
extern uint8_t sio_rx_data;
extern uint16_t sio_stat;
extern uint16_t sio_ctrl;
extern int32_t active_device;  // 0 none, 1 pad, 2 memory card
extern int32_t selected_slot;  // port of the device being served
extern uint32_t sio_trace_seq;

constexpr int32_t kSioDevNone = 0;
constexpr int32_t kSioDevPad = 1;
constexpr int32_t kSioDevCard = 2;
constexpr uint16_t kStatAck = 0x80;

// Routes one exchanged byte to the pad or card state machine (they set the reply and status).
void sio_process_byte(uint8_t b);

// Pad protocol (sio_pad.cpp).
void pad_process_byte(uint8_t b);
void pad_end_exchange();          // idle with an empty response
void pad_reset_for_sio_init();    // every pad field to its reset value, all disconnected
void pad_snapshot_write(PsxSnapWriter* w);
void pad_rumble_snapshot_write(PsxSnapWriter* w);
// Readers parse into the staged record; apply only after every section was checked.
struct PadSnap {
    uint8_t analog[2], connected;
    int32_t state, slot;
    uint8_t response[8], len, idx, cmd, in_config[2];
    int16_t type_req[2];
    uint8_t rumble_map[2][6], small[2], large[2];
    bool has_rumble;
};
void pad_snapshot_parse(PsxSnapReader* r, PadSnap* s);
void pad_rumble_snapshot_parse(PsxSnapReader* r, PadSnap* s);
bool pad_snapshot_valid(const PadSnap& s);
void pad_snapshot_apply(const PadSnap& s);

// Card protocol (memcard_protocol.cpp).
struct McSlotState {
    int32_t state;
    uint8_t cmd;
    uint16_t sector;
    uint8_t msb, lsb;
    uint8_t data[128];
    int32_t data_idx;
    uint8_t checksum;
    uint8_t flag;
};
struct McMachine {
    McSlotState s;  // the working copy
    int32_t slot;   // port being served
};
extern McMachine mc;
extern McSlotState mc_slots[2];
struct McCounters {
    uint32_t probes, acks, cmds, reads, reads_done, last_caller, aborts, abort_state, abort_ctrl;
    int32_t max_state;
};
extern McCounters mc_count;
constexpr uint8_t kMcFlagFresh = 0x08;

void mc_process_byte(uint8_t b);
void mc_reset_for_sio_init();          // idle machine, both ports idle with flag 0x08
void mc_clear_slot_state(McSlotState* s);  // keeps the flag byte
void mc_park(int port);                // working copy -> port
void mc_load(int port);                // port -> working copy
bool mc_state_valid(const McSlotState& s);

// Card transaction watch (sio_card_watch.cpp).
void card_watch_init();
void card_handoff_on_tx(uint8_t b);    // every data-register write
int txn_is_open();
void txn_open(int port);
void txn_note_byte(uint8_t sent, uint8_t reply, int32_t state_before, bool acked);
void txn_close(uint8_t outcome, int32_t state, uint32_t function);
void card_ack_deferred();             // a card ACK waits: I_STAT bit 7 is still set
void card_watch_env_reset_for_tests();
void card_ack_raised();                // a card ACK raised IRQ7
void card_ack_forced_by_deselect();
int card_unstick_pending();
void yel_card_unstick_maybe();
