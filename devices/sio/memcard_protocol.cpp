// Memory-card protocol: the card's byte-by-byte answers to read sector (0x52), write sector
// (0x57) and get ID (0x53) after the select byte 0x81, with the flag byte, and the per-port
// parked state that lets a card transaction survive a pad exchange.
#include <cstring>

#include "devices/sio/memcard.h"
#include "devices/sio/sio_internal.h"
#include "diagnostics/rings.h"

// Answers the card's side of the serial exchange one byte at a time. mc_process_byte switches on
// the state in mc, puts the reply and any ACK into the shared SIO registers through answer, and
// names the state for the next byte; sector data moves between mc and the card image through
// memcard_read_sector and memcard_write_sector. mc is the one working copy, while mc_slots keeps a
// copy per port that mc_park saves and mc_load brings back.
McMachine mc;
McSlotState mc_slots[2];
McCounters mc_count;

namespace {

constexpr int32_t kLastState = 22;

uint8_t frame_checksum(uint8_t msb, uint8_t lsb, const uint8_t* data) {
    uint8_t x = msb ^ lsb;
    for (int i = 0; i < 128; ++i) x ^= data[i];
    return x;
}

void answer(uint8_t v, bool ack, int32_t next) {
    sio_rx_data = v;
    sio_stat |= 0x0007;
    if (ack) {
        sio_stat |= kStatAck;
        ++mc_count.acks;
    }
    mc.s.state = next;
}

}  // namespace

// The flag byte outlives the transaction, so it is carried across the wipe.
void mc_clear_slot_state(McSlotState* s) {
    const uint8_t flag = s->flag;
    std::memset(s, 0, sizeof *s);
    s->flag = flag;
}

void mc_reset_for_sio_init() {
    std::memset(&mc, 0, sizeof mc);
    std::memset(mc_slots, 0, sizeof mc_slots);
    std::memset(&mc_count, 0, sizeof mc_count);
    mc.s.flag = kMcFlagFresh;
    mc_slots[0].flag = mc_slots[1].flag = kMcFlagFresh;
}

void mc_park(int port) { mc_slots[port & 1] = mc.s; }

void mc_load(int port) {
    mc.s = mc_slots[port & 1];
    mc.slot = port & 1;
}

// Judges restored states before they are applied; index 128 is legal once a frame is complete, as
// in state 11.
bool mc_state_valid(const McSlotState& s) {
    if (s.state < 0 || s.state > kLastState) return false;
    if (s.data_idx < 0 || s.data_idx > 128) return false;
    // The states that index the frame buffer need an index inside it.
    if ((s.state == 10 || s.state == 14) && s.data_idx >= 128) return false;
    return true;
}

void mc_process_byte(uint8_t b) {
    McSlotState& s = mc.s;
    if (s.state > mc_count.max_state) mc_count.max_state = s.state;
    switch (s.state) {
    case 0:
        if (b != 0x81) {
            answer(0xFF, false, 0);
            return;
        }
        mc.slot = selected_slot & 1;
        // An absent card gives 0xFF without ACK, and the state stays 0.
        if (memcard_is_present(mc.slot)) answer(0xFF, true, 1);
        else answer(0xFF, false, 0);
        return;
    case 1:
        s.cmd = b;
        ++mc_count.cmds;
        if (b == 0x52) ++mc_count.reads;
        if (b == 0x52 || b == 0x53 || b == 0x57) answer(s.flag, true, 2);
        else answer(0xFF, false, 0);
        return;
    case 2: answer(0x5A, true, 3); return;
    case 3: answer(0x5D, true, s.cmd == 0x53 ? 19 : 4); return;
    case 4:
        s.msb = b;
        answer(0x00, true, 5);
        return;
    case 5:
        s.lsb = b;
        s.sector = static_cast<uint16_t>(s.msb * 256u + s.lsb);
        s.data_idx = 0;
        if (s.cmd == 0x52) {
            // Sectors end at 0x3FF, so an MSB above 3 reads as 128 bytes of 0xFF; these cancel out
            // in the XOR, and sector 0x0400 gets checksum 0x04.
            if (s.msb > 3 || memcard_read_sector(mc.slot, s.sector, s.data) != 0) std::memset(s.data, 0xFF, 128);
            s.checksum = frame_checksum(s.msb, s.lsb, s.data);
            answer(0x00, true, 6);
        } else {
            answer(s.msb, true, 13);
        }
        return;
    case 6: answer(0x5C, true, 7); return;
    case 7: answer(0x5D, true, 8); return;
    case 8: answer(s.msb, true, 9); return;
    case 9:
        s.data_idx = 0;
        answer(s.lsb, true, 10);
        return;
    case 10: {
        const uint8_t v = s.data[s.data_idx];
        ++s.data_idx;
        answer(v, true, s.data_idx >= 128 ? 11 : 10);
        return;
    }
    case 11: answer(s.checksum, true, 12); return;
    case 12:
        ++mc_count.reads_done;
        card_read_summary_record(static_cast<uint32_t>(mc.slot), s.cmd, s.sector, s.checksum,
                                 static_cast<uint32_t>(s.data_idx), s.data);
        answer(s.sector > 0x3FF ? 0xFF : 0x47, false, 0);
        return;
    case 13:
        // The host's first data byte arrives while the LSB is being echoed, so state 14 goes on
        // from index 1.
        s.data[0] = b;
        s.data_idx = 1;
        answer(s.lsb, true, 14);
        return;
    case 14:
        s.data[s.data_idx] = b;
        ++s.data_idx;
        answer(0x00, true, s.data_idx >= 128 ? 15 : 14);
        return;
    case 15: {
        // The write-back runs here, before the status byte is sent. The checksum field then holds
        // the status for state 18: 0x47 for a matching checksum, 0x4E for a mismatch, 0xFF for a
        // sector out of range.
        const bool good = b == frame_checksum(s.msb, s.lsb, s.data);
        if (good && s.sector < MEMCARD_FRAMES) {
            memcard_write_sector(mc.slot, s.sector, s.data);
            memcard_flush(mc.slot);
            s.checksum = 0x47;
        } else {
            s.checksum = s.sector < MEMCARD_FRAMES ? 0x4E : 0xFF;
        }
        answer(0x00, true, 16);
        return;
    }
    case 16: answer(0x5C, true, 17); return;
    case 17: answer(0x5D, true, 18); return;
    case 18:
        s.flag = 0;
        answer(s.checksum, false, 0);
        return;
    case 19: answer(0x04, true, 20); return;
    case 20: answer(0x00, true, 21); return;
    case 21: answer(0x00, true, 22); return;
    case 22: answer(0x80, false, 0); return;
    default: answer(0xFF, false, 0); return;
    }
}
