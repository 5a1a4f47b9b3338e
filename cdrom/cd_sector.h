// Raw CD-ROM sector layout helpers: sync pattern, EDC and the P/Q error-correction parity of
// Mode 1 and Mode 2 Form 1 sectors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cd_sector {

constexpr size_t kRawBytes = 2352;
constexpr size_t kUserBytes = 2048;
constexpr size_t kEccPOffset = 0x81C;
constexpr size_t kEccQOffset = 0x8C8;

extern const uint8_t kSync[12];

// EDC: reflected CRC-32 with polynomial 0xD8018001, initial value 0, no final inversion.
uint32_t edc(const uint8_t* data, size_t length);

// Computes P then Q parity into bytes 0x81C-0x92F from bytes 12-0x81B; for a Mode 2 sector
// (byte 15 = 2) the four header bytes count as zero.
void generate_ecc(uint8_t* sector);

// Builds a Mode 2 Form 1 sector at absolute time lba + 150: sync, header, subheader (file 0,
// channel 0, the given submode, coding 0, twice), user data, EDC and ECC.
void build_mode2_form1(uint8_t* sector, uint32_t lba, const uint8_t* user, uint8_t submode);

// BCD minute, second and frame of lba + 150.
void lba_to_bcd_msf(uint32_t lba, uint8_t out[3]);

}  // namespace cd_sector
