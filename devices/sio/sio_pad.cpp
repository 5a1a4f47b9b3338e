// Pad protocol: digital (ID 0x41), analog (0x73) and configuration-mode (0xF3) answers, the
// poll with its rumble bytes, the configuration commands 0x43-0x4F (and the legacy answer set),
// and the host-side setters the front end calls. No multitap is emulated.
#include "devices/sio/sio.h"

#include <cstring>

#include "devices/sio/sio_internal.h"

namespace {

// One port's pad as the host sets it and the game configures it. The exchange in progress is not
// kept here but in the shared pad_ variables below, since one pad answers at a time.
struct Pad {
    // Active low: a cleared bit is a pressed button, so 0xFFFF means nothing is pressed.
    uint16_t buttons;
    uint8_t stick[4];  // left X, left Y, right X, right Y
    uint8_t analog, in_config, locked, supports_config;
    // A mode change the host asked for: -1 none, 0 digital, 1 analog. It waits for an idle port.
    int8_t type_req;
    // Entry k says what poll byte k + 2 drives: 0 the small motor, 1 the large motor, another
    // value nothing.
    uint8_t rumble_map[6];
    uint8_t small, large;
};

Pad pads[2];
// Bit n is set while a pad is plugged into port n, so 3 means both.
uint8_t pad_connected;
int32_t g_pad_legacy_cfg;
int32_t sio_multitap_analog_hack;

// 0 idle, 1 addressed and waiting for the command, 2 answering.
int32_t pad_state;
// The port latched when the exchange began, -1 for none. It keeps the exchange on one pad even if
// selected_slot changes.
int32_t pad_active_logical = -1;
uint8_t pad_response[8];
uint8_t pad_response_len, pad_response_idx, pad_current_cmd;

// Byte 0 is only the search key. config_answer copies bytes 2 to 7 and puts the 0xF3 0x5A header
// in front itself.
constexpr uint8_t kLegacyAnswers[][8] = {
    {0x45, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00},  // byte 0 = command; byte 3 = analog flag
    {0x46, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A},
    {0x47, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00},
    {0x4C, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00},
    {0x4D, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
};

void pad_defaults(Pad& p) {
    p.buttons = 0xFFFF;
    std::memset(p.stick, 0x80, sizeof p.stick);
    p.analog = p.in_config = p.locked = 0;
    p.supports_config = 1;
    p.type_req = -1;
    // 0xFF maps no byte to a motor, so polls do not rumble until command 0x4D sets a map.
    std::memset(p.rumble_map, 0xFF, sizeof p.rumble_map);
    p.small = p.large = 0;
}

bool valid(int n) { return n == 0 || n == 1; }

// The low three status bits report the transmitter ready and a received byte waiting. A reply
// without ACK tells the game that no further byte follows.
void reply(uint8_t v, bool ack) {
    sio_rx_data = v;
    sio_stat |= 0x0007;
    if (ack) sio_stat |= kStatAck;
}

void end_exchange_reply() {
    pad_end_exchange();
    reply(0xFF, false);
}

// The answer with the buttons (and in analog or configuration mode the sticks).
void fill_poll(const Pad& p, uint8_t id) {
    // The low digit of the ID counts the halfwords after the 0x5A: 0x41 has one, so 4 bytes in
    // all, while 0x73 and 0xF3 have three, so 8 bytes.
    pad_response[0] = id;
    pad_response[1] = 0x5A;
    pad_response[2] = static_cast<uint8_t>(p.buttons);
    pad_response[3] = static_cast<uint8_t>(p.buttons >> 8);
    if (p.analog || p.in_config) {
        // The wire order is right stick first, but the array holds the left stick first.
        pad_response[4] = p.stick[2];
        pad_response[5] = p.stick[3];
        pad_response[6] = p.stick[0];
        pad_response[7] = p.stick[1];
        pad_response_len = 8;
    } else {
        pad_response_len = 4;
    }
}

// Fills the answer of a configuration command; false when the command is not answered.
bool config_answer(Pad& p, uint8_t cmd) {
    const uint8_t* legacy = nullptr;
    for (const auto& a : kLegacyAnswers)
        if (a[0] == cmd) legacy = a;
    // The buffer is overwritten before it is known whether the command gets an answer. On false
    // the caller must end the exchange, as command_byte does.
    std::memset(pad_response, 0, sizeof pad_response);
    pad_response[0] = 0xF3;
    pad_response[1] = 0x5A;
    pad_response_len = 8;
    // The legacy set answers from the table alone, in or out of configuration mode; 0x44 and 0x4F
    // have no row and get no answer.
    if (g_pad_legacy_cfg) {
        if (!legacy) return false;
        std::memcpy(pad_response + 2, legacy + 2, 6);
        // The table holds a fixed flag here; the game must see the pad's real mode.
        if (cmd == 0x45) pad_response[3] = p.analog;
        return true;
    }
    if (!p.in_config) return false;
    // The answer is zeros after the header. What 0x44 changes is done in data_byte as its
    // parameters arrive.
    if (cmd == 0x44 || cmd == 0x4F) return true;
    if (cmd == 0x4D) {
        // A copy of the old map: the game reads back the previous values while the bytes it sends
        // replace them.
        std::memcpy(pad_response + 2, p.rumble_map, 6);
        return true;
    }
    if (!legacy || cmd == 0x4D) return false;
    std::memcpy(pad_response + 2, legacy + 2, 6);
    if (cmd == 0x45) pad_response[3] = p.analog;
    return true;
}

void command_byte(uint8_t b) {
    pad_current_cmd = b;
    // Byte 0 goes out as the reply to the command itself, so the next byte sent fetches byte 1.
    pad_response_idx = 1;
    if (!valid(pad_active_logical) || !(pad_connected & (1u << pad_active_logical))) {
        end_exchange_reply();
        return;
    }
    Pad& p = pads[pad_active_logical];
    // Configuration mode wins over the analog flag, and the ID is fixed for the whole exchange.
    const uint8_t id = p.in_config ? 0xF3 : (p.analog ? 0x73 : 0x41);
    if (b == 0x42) {
        fill_poll(p, id);
    } else if (b == 0x43 && p.supports_config) {
        if (g_pad_legacy_cfg) {
            std::memset(pad_response, 0, sizeof pad_response);
            pad_response[0] = 0xF3;
            pad_response[1] = 0x5A;
            pad_response_len = 8;
        } else if (p.in_config) {
            std::memset(pad_response, 0, sizeof pad_response);
            pad_response[0] = id;
            pad_response[1] = 0x5A;
            pad_response_len = 8;
        } else {
            // Outside configuration mode 0x43 answers like a poll with the current buttons; the
            // switch of mode follows with parameter byte 2.
            fill_poll(p, id);
        }
    } else if (!p.supports_config || !config_answer(p, b)) {
        end_exchange_reply();
        return;
    }
    pad_state = 2;
    reply(pad_response[0], true);
}

// Handles the game's parameter first, then sends the answer byte of the same index. A digital poll
// has length 4: index 1 returns 0x5A and index 2 the low buttons, both with ACK, then index 3 the
// high buttons without ACK, and the port is idle.
void data_byte(uint8_t b) {
    const int i = pad_response_idx;
    const int served = valid(pad_active_logical) ? pad_active_logical : selected_slot;
    // Index 1 carries no parameter; indexes 2 to 7 match the six map entries, and the range check
    // keeps i - 2 inside the array.
    if (valid(served) && i >= 2 && i <= 7) {
        Pad& p = pads[served];
        if (pad_current_cmd == 0x42) {
            const uint8_t m = p.rumble_map[i - 2];
            if (m == 1) p.large = b;
            else if (m == 0) p.small = b;
        } else if (pad_current_cmd == 0x4D) {
            p.rumble_map[i - 2] = b;
        }
    }
    if (valid(pad_active_logical) && !g_pad_legacy_cfg) {
        Pad& p = pads[pad_active_logical];
        if (pad_current_cmd == 0x43 && i == 2) {
            // Any value but 1 leaves configuration mode. The answer under way was already filled,
            // so the new ID shows from the next command on.
            p.in_config = b == 0x01;
        } else if (pad_current_cmd == 0x44 && i == 2) {
            p.analog = b == 0x01;
            // The game's own choice cancels a host request that was still waiting.
            p.type_req = -1;
        } else if (pad_current_cmd == 0x44 && i == 3) {
            if (b == 0x02) p.locked = 0;
            else if (b == 0x03) p.locked = 1;
        }
    }
    // An exchange normally ends on its last byte below; a restored snapshot whose index is at or
    // past its length arrives here and is ended with 0xFF.
    if (i >= pad_response_len) {
        end_exchange_reply();
        return;
    }
    const uint8_t v = pad_response[i];
    pad_response_idx = static_cast<uint8_t>(i + 1);
    if (i + 1 < pad_response_len) {
        reply(v, true);
    } else {
        pad_end_exchange();
        reply(v, false);
    }
}

}  // namespace

// Leaves the bytes of pad_response in place; callers that need them gone clear them separately.
void pad_end_exchange() {
    pad_state = 0;
    pad_response_len = pad_response_idx = pad_current_cmd = 0;
}

void pad_reset_for_sio_init() {
    for (Pad& p : pads) pad_defaults(p);
    pad_connected = 0;
    pad_state = 0;
    pad_active_logical = -1;
    std::memset(pad_response, 0, sizeof pad_response);
    pad_end_exchange();
}

void pad_process_byte(uint8_t b) {
    if (pad_state == 0) {
        for (Pad& p : pads) {
            // Host mode requests take effect only between exchanges, so an answer never changes
            // its ID or length halfway. In configuration mode or with the mode locked the request
            // keeps waiting.
            if ((p.type_req == 0 || p.type_req == 1) && !p.in_config && !p.locked) {
                p.analog = static_cast<uint8_t>(p.type_req);
                p.type_req = -1;
            }
        }
        // Another address byte or an empty port gets 0xFF without ACK, which the game reads as no
        // pad.
        if (b == 0x01 && valid(selected_slot) && (pad_connected & (1u << selected_slot))) {
            pad_active_logical = selected_slot;
            pad_state = 1;
            reply(0xFF, true);
        } else {
            reply(0xFF, false);
        }
    } else if (pad_state == 1) {
        command_byte(b);
    } else {
        data_byte(b);
    }
}

// The order and widths must match pad_snapshot_parse. Buttons, sticks, the lock and the
// configuration capability are not written and keep their current values on load.
void pad_snapshot_write(PsxSnapWriter* w) {
    psx_snap_put_u8(w, pads[0].analog);
    psx_snap_put_u8(w, pads[1].analog);
    psx_snap_put_u8(w, pad_connected);
    psx_snap_put_u32(w, static_cast<uint32_t>(pad_state));
    psx_snap_put_u32(w, static_cast<uint32_t>(selected_slot));
    psx_snap_put_bytes(w, pad_response, 8);
    psx_snap_put_u8(w, pad_response_len);
    psx_snap_put_u8(w, pad_response_idx);
    psx_snap_put_u8(w, pad_current_cmd);
    psx_snap_put_u8(w, pads[0].in_config);
    psx_snap_put_u8(w, pads[1].in_config);
    // Widened with its sign, so -1 is stored as 0xFFFF and reads back as -1.
    psx_snap_put_u16(w, static_cast<uint16_t>(static_cast<int16_t>(pads[0].type_req)));
    psx_snap_put_u16(w, static_cast<uint16_t>(static_cast<int16_t>(pads[1].type_req)));
}

// Both maps come first, then both small motors, then both large ones; the parser reads the same
// order.
void pad_rumble_snapshot_write(PsxSnapWriter* w) {
    psx_snap_put_bytes(w, pads[0].rumble_map, 6);
    psx_snap_put_bytes(w, pads[1].rumble_map, 6);
    psx_snap_put_u8(w, pads[0].small);
    psx_snap_put_u8(w, pads[1].small);
    psx_snap_put_u8(w, pads[0].large);
    psx_snap_put_u8(w, pads[1].large);
}

void pad_snapshot_parse(PsxSnapReader* r, PadSnap* s) {
    s->analog[0] = psx_snap_get_u8(r);
    s->analog[1] = psx_snap_get_u8(r);
    s->connected = psx_snap_get_u8(r);
    s->state = static_cast<int32_t>(psx_snap_get_u32(r));
    s->slot = static_cast<int32_t>(psx_snap_get_u32(r));
    psx_snap_get_bytes(r, s->response, 8);
    s->len = psx_snap_get_u8(r);
    s->idx = psx_snap_get_u8(r);
    s->cmd = psx_snap_get_u8(r);
    s->in_config[0] = psx_snap_get_u8(r);
    s->in_config[1] = psx_snap_get_u8(r);
    s->type_req[0] = static_cast<int16_t>(psx_snap_get_u16(r));
    s->type_req[1] = static_cast<int16_t>(psx_snap_get_u16(r));
    // The rumble tail follows the rest of the snapshot; the caller's reader reaches it last.
}

bool pad_snapshot_valid(const PadSnap& s) {
    for (int n = 0; n < 2; ++n) {
        if (s.analog[n] > 1 || s.in_config[n] > 1) return false;
        // Checked at 16 bits, before apply narrows it: 0x0100 is refused here, where a cast to 8
        // bits would turn it into 0.
        if (s.type_req[n] < -1 || s.type_req[n] > 1) return false;
    }
    if (s.connected > 3 || s.state < 0 || s.state > 2 || !valid(s.slot)) return false;
    // The length is not tested here; pad_snapshot_apply deals with one above 8.
    return s.idx <= 8;
}

// Expects a record that passed pad_snapshot_valid, because the values go into the live state as
// they are.
void pad_snapshot_apply(const PadSnap& s) {
    for (int n = 0; n < 2; ++n) {
        pads[n].analog = s.analog[n];
        pads[n].in_config = s.in_config[n];
        pads[n].type_req = static_cast<int8_t>(s.type_req[n]);
        if (s.has_rumble) {
            std::memcpy(pads[n].rumble_map, s.rumble_map[n], 6);
            pads[n].small = s.small[n];
            pads[n].large = s.large[n];
        } else {
            // For snapshots without the rumble part: poll byte 2 drives the small motor, byte 3
            // the large one.
            static const uint8_t kDefaultMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(pads[n].rumble_map, kDefaultMap, 6);
            pads[n].small = pads[n].large = 0;
        }
    }
    pad_connected = s.connected;
    selected_slot = s.slot;
    pad_active_logical = valid(s.slot) ? s.slot : -1;
    std::memcpy(pad_response, s.response, 8);
    pad_state = s.state;
    pad_response_len = s.len;
    pad_response_idx = s.idx;
    pad_current_cmd = s.cmd;
    // A length above 8 would let data_byte read past pad_response. Only the exchange is dropped;
    // the other loaded fields stay.
    if (s.len > 8) {
        pad_end_exchange();
        std::memset(pad_response, 0, sizeof pad_response);
    }
}

// Does not set has_rumble, and apply ignores these fields unless it is set.
void pad_rumble_snapshot_parse(PsxSnapReader* r, PadSnap* s) {
    psx_snap_get_bytes(r, s->rumble_map[0], 6);
    psx_snap_get_bytes(r, s->rumble_map[1], 6);
    s->small[0] = psx_snap_get_u8(r);
    s->small[1] = psx_snap_get_u8(r);
    s->large[0] = psx_snap_get_u8(r);
    s->large[1] = psx_snap_get_u8(r);
}

extern "C" {

void sio_set_pad_state_slot(int n, uint16_t buttons) {
    if (valid(n)) pads[n].buttons = buttons;
}
void sio_set_pad_state(uint16_t buttons) { pads[0].buttons = buttons; }

void sio_set_pad_sticks(int n, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!valid(n)) return;
    const uint8_t s[4] = {lx, ly, rx, ry};
    std::memcpy(pads[n].stick, s, 4);
}

// Switches at once, even in the middle of an exchange or with the mode locked, and drops a waiting
// request. sio_request_pad_type is the way that waits.
void sio_set_pad_analog(int n, int on, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!valid(n)) return;
    pads[n].analog = on != 0;
    pads[n].type_req = -1;
    sio_set_pad_sticks(n, lx, ly, rx, ry);
}

void sio_request_pad_type(int n, int analog) {
    if (!valid(n)) return;
    const uint8_t want = analog != 0;
    // Asking for the mode the pad already has cancels an earlier request: on a digital pad, analog
    // and then digital leaves -1.
    pads[n].type_req = pads[n].analog == want ? -1 : static_cast<int8_t>(want);
}

void sio_set_pad_connected(int n, int on) {
    if (!valid(n)) return;
    if (on) {
        pad_connected |= static_cast<uint8_t>(1u << n);
    } else {
        pad_connected &= static_cast<uint8_t>(~(1u << n));
        // An unplugged pad gets no more polls to stop its motors, so they are stopped here.
        pads[n].small = pads[n].large = 0;
    }
}
void sio_connect_pad(int n) {
    if (valid(n)) pad_connected |= static_cast<uint8_t>(1u << n);
}

void sio_set_pad_config_capable(int n, int on) {
    if (!valid(n)) return;
    pads[n].supports_config = on != 0;
    if (!on) {
        // Without configuration support 0x43 is refused, so a pad left in this mode could not get
        // out of it.
        pads[n].in_config = 0;
        pads[n].small = pads[n].large = 0;
    }
}

void sio_set_legacy_cfg(int on) {
    g_pad_legacy_cfg = on != 0;
    // The legacy mode ignores the parameter of 0x43, so a pad still in configuration mode would
    // keep answering with 0xF3.
    pads[0].in_config = pads[1].in_config = 0;
}
int sio_get_legacy_cfg(void) { return g_pad_legacy_cfg; }

// Null outputs are skipped. A bad or disconnected port reads 0 for both motors, and the return
// value repeats the small one.
uint8_t sio_get_pad_rumble(int n, uint8_t* small_motor, uint8_t* large_motor) {
    const bool on = valid(n) && (pad_connected & (1u << n));
    const uint8_t s = on ? pads[n].small : 0, l = on ? pads[n].large : 0;
    if (small_motor) *small_motor = s;
    if (large_motor) *large_motor = l;
    return s;
}

uint16_t sio_get_pad_buttons_slot(int n) { return valid(n) ? pads[n].buttons : 0xFFFF; }
uint16_t sio_get_pad_buttons(void) { return pads[0].buttons; }
int sio_get_pad_connected(int n) { return valid(n) && (pad_connected & (1u << n)) ? 1 : 0; }
int sio_get_pad_analog(int n) { return valid(n) ? pads[n].analog : 0; }
void sio_get_pad_sticks(int n, uint8_t out[4]) {
    if (valid(n)) std::memcpy(out, pads[n].stick, 4);
    else std::memset(out, 0x80, 4);
}

// Puts both pads in the same fixed state whatever the local setup was: defaults, both connected,
// port 0 selected, no exchange running.
void sio_netplay_canonicalize_session_pads(int) {
    for (Pad& p : pads) {
        pad_defaults(p);
    }
    pad_connected = 3;
    pad_end_exchange();
    std::memset(pad_response, 0, sizeof pad_response);
    selected_slot = 0;
    pad_active_logical = 0;
    // Only a pad exchange is cut off; a memory card being served stays the active device.
    if (active_device == kSioDevPad) active_device = kSioDevNone;
}

void sio_set_multitap(int) {}
void sio_set_multitap_port(int) {}
int sio_get_multitap(void) { return 0; }
int sio_get_multitap_port(void) { return 0; }
int sio_pad_on_multitap(int) { return 0; }
int sio_set_multitap_analog(int on) {
    sio_multitap_analog_hack = on != 0;
    return sio_multitap_analog_hack;
}
int sio_get_multitap_analog(void) { return sio_multitap_analog_hack; }

}  // extern "C"
