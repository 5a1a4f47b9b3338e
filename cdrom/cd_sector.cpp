/*
 * Builds raw CD sectors: address and subheader first, then a checksum, then two layers of parity
 * computed over what is already in the buffer. Arithmetic goes through lookup tables that are
 * filled once and shared read-only by the checksum and parity code. The parity step reads the mode
 * byte, so the header must be in place before it runs.
 */
#include "cdrom/cd_sector.h"

#include <array>
#include <cstring>

namespace cd_sector {

const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {

struct Tables {
    std::array<uint32_t, 256> edc{};
    std::array<uint8_t, 256> mul2{};  // x * 2 in GF(2^8), polynomial 0x11D
    std::array<uint8_t, 256> div3{};  // the x with x ^ mul2(x) == y
    std::array<uint16_t, 52 * 43> q_index{};  // Q diagonals over the 2236-byte area
    Tables() {
        // Diagonals step 88 bytes and wrap at 2236: row 2, column 1 gives 86 + 88 = 174.
        for (int r = 0; r < 52; ++r)
            for (int c = 0; c < 43; ++c) q_index[r * 43 + c] = static_cast<uint16_t>(((r >> 1) * 86 + (r & 1) + 88 * c) % 2236);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t e = i;
            for (int b = 0; b < 8; ++b) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0u);
            edc[i] = e;
            uint32_t m = (i << 1) ^ ((i & 0x80) ? 0x11Du : 0u);
            mul2[i] = static_cast<uint8_t>(m);
        }
        // Multiplying by 3 is one-to-one here, so every entry gets filled; x = 2 gives 2 ^ 4 = 6,
        // hence div3[6] = 2.
        for (uint32_t x = 0; x < 256; ++x) div3[static_cast<uint8_t>(x ^ mul2[x])] = static_cast<uint8_t>(x);
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

uint32_t edc(const uint8_t* data, size_t length) {
    const Tables& t = tables();
    uint32_t e = 0;
    for (size_t i = 0; i < length; ++i) e = (e >> 8) ^ t.edc[(e ^ data[i]) & 0xFF];
    return e;
}

void generate_ecc(uint8_t* sector) {
    const Tables& t = tables();
    uint8_t* s = sector + 12;  // the area P and Q cover (2236 bytes once P is written)
    uint8_t header[4] = {};
    const bool mode2 = sector[15] == 2;
    // Mode 2 parity is computed with the four header bytes as zero, so it doesn't depend on the
    // sector's address; they are put back at the end.
    if (mode2) {
        std::memcpy(header, s, 4);
        std::memset(s, 0, 4);
    }
    // Solves for the two parity bytes that make both the plain XOR and the power-of-2 weighted sum
    // of the whole codeword zero.
    auto pair = [&](uint8_t& a, uint8_t& b) {
        a = t.div3[static_cast<uint8_t>(t.mul2[a] ^ b)];
        b ^= a;
    };
    for (int r = 0; r < 86; ++r) {
        uint8_t a = 0, b = 0;
        for (int c = 0; c < 24; ++c) {
            uint8_t v = s[r + 86 * c];
            a ^= v;
            b ^= v;
            a = t.mul2[a];
        }
        pair(a, b);
        sector[kEccPOffset + r] = a;
        sector[kEccPOffset + 86 + r] = b;
    }
    // Must follow the P loop, as these diagonals also run through the P bytes.
    for (int r = 0; r < 52; ++r) {
        uint8_t a = 0, b = 0;
        for (int c = 0; c < 43; ++c) {
            uint8_t v = s[t.q_index[r * 43 + c]];
            a ^= v;
            b ^= v;
            a = t.mul2[a];
        }
        pair(a, b);
        sector[kEccQOffset + r] = a;
        sector[kEccQOffset + 52 + r] = b;
    }
    if (mode2) std::memcpy(s, header, 4);
}

void lba_to_bcd_msf(uint32_t lba, uint8_t out[3]) {
    // LBA 0 lies 150 frames in, at 00:02:00; LBA 16 gives frame 16, stored as 0x16.
    uint32_t a = lba + 150;
    uint32_t m = a / 4500, sec = (a / 75) % 60, f = a % 75;
    out[0] = static_cast<uint8_t>((m / 10) << 4 | (m % 10));
    out[1] = static_cast<uint8_t>((sec / 10) << 4 | (sec % 10));
    out[2] = static_cast<uint8_t>((f / 10) << 4 | (f % 10));
}

void build_mode2_form1(uint8_t* sector, uint32_t lba, const uint8_t* user, uint8_t submode) {
    std::memcpy(sector, kSync, 12);
    lba_to_bcd_msf(lba, sector + 12);
    sector[15] = 2;
    const uint8_t sub[4] = {0, 0, submode, 0};
    std::memcpy(sector + 16, sub, 4);
    std::memcpy(sector + 20, sub, 4);
    std::memcpy(sector + 24, user, kUserBytes);
    // The checksum starts at the subheader and leaves out sync and address. It is stored low byte
    // first, before the parity that covers it.
    uint32_t e = edc(sector + 16, 8 + kUserBytes);
    for (int i = 0; i < 4; ++i) sector[2072 + i] = static_cast<uint8_t>(e >> (8 * i));
    generate_ecc(sector);
}

}  // namespace cd_sector
