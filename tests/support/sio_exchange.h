// Drives SIO0 as a guest driver would: select a port, send bytes one at a time through the
// timed exchange, wait for each reply and the device's ACK interrupt, acknowledge it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/sched/interrupts.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"

namespace sio_test {

constexpr uint32_t kData = 0x1F801040u, kStat = 0x1F801044u, kCtrl = 0x1F80104Au;
constexpr uint16_t kSelect = 0x1003;  // TX enable, select, ACK interrupt enable (port 1)
constexpr uint16_t kPort2 = 0x2000;

struct Byte {
    uint8_t reply;
    bool ack;  // the device acknowledged and IRQ7 was raised 170 cycles after the reply
};

inline void select(int port) { sio_write(kCtrl, kSelect | (port ? kPort2 : 0)); }
inline void deselect() { sio_write(kCtrl, 0); }

// One byte: the reply after 1088 cycles, then 170 more for the ACK. IRQ7 is acknowledged at
// the interrupt controller and at the port, as a driver does before the next byte.
inline Byte exchange(uint8_t b) {
    sio_write(kData, b);
    sio_advance(SIO_BYTE_CYCLES);
    Byte r{static_cast<uint8_t>(sio_read(kData)), false};
    i_stat &= ~(1u << PSX_IRQ_SIO);
    sio_advance(SIO_ACK_DELAY_CYCLES);
    r.ack = (i_stat & (1u << PSX_IRQ_SIO)) != 0;
    if (r.ack) {
        i_stat &= ~(1u << PSX_IRQ_SIO);
        sio_write(kCtrl, static_cast<uint16_t>(sio_peek_ctrl() | 0x10));
    }
    return r;
}

// A whole selection: every byte's reply, and the index of the first byte without an ACK
// (bytes.size() when every byte was acknowledged).
struct Transfer {
    std::vector<uint8_t> replies;
    size_t first_unacked;
};

inline Transfer transfer(int port, const std::vector<uint8_t>& bytes, bool keep_selected = false) {
    select(port);
    Transfer t{{}, bytes.size()};
    for (size_t i = 0; i < bytes.size(); ++i) {
        const Byte r = exchange(bytes[i]);
        t.replies.push_back(r.reply);
        if (!r.ack && t.first_unacked == bytes.size()) t.first_unacked = i;
    }
    if (!keep_selected) deselect();
    return t;
}

}  // namespace sio_test
