// Raw test discs for the CD-ROM controller: Mode 2 data sectors (with XA subheaders), CD-DA
// tracks of generated PCM, a closed-loop XA-ADPCM encoder, the cue sheet that ties them together,
// and a port-level harness that drives the controller through the real device catch-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cdrom_test {

namespace fs = std::filesystem;

constexpr int kRaw = 2352;

// One raw 2352-byte Mode 2 sector at lba: sync, BCD header, subheader twice, 2328 bytes of body
// from byte 24 (user data of a Form 1 sector or the 18 sound groups of an XA audio sector).
std::vector<uint8_t> mode2_sector(int32_t lba, const uint8_t* body, size_t body_len, uint8_t file, uint8_t channel,
                                  uint8_t submode, uint8_t coding);

struct Track {
    bool audio = false;
    std::vector<uint8_t> raw; // whole sectors
    uint32_t pregap = 0;      // INDEX 00 sectors before INDEX 01 inside the same file (audio tracks)
};
// Writes <dir>/<name>_<n>.bin for each track and <dir>/<name>.cue; returns the cue path.
fs::path write_cue_disc(const fs::path& dir, const std::string& name, const std::vector<Track>& tracks);

// A data track of count Form 1 sectors starting at LBA 0: every user byte is a function of its LBA
// and offset (data_byte), so any delivered byte can be checked.
uint8_t data_byte(int32_t lba, int offset);
Track data_track(int count);

// Closed-loop XA-ADPCM encoder (4-bit). Samples are int16 per channel; stereo interleaves L/R in
// the input (2016 frames a sector), mono takes 4032 samples. Returns the 2328-byte body of one
// XA audio sector and appends to decoded the samples a decoder reproduces (per channel, in order:
// for stereo L then R interleaved). hist carries the two-sample history of each channel across
// sectors (hist[0..1] left, hist[2..3] right; index 0 = last).
std::vector<uint8_t> xa_encode_sector(const int16_t* samples, bool stereo, int32_t hist[4],
                                      std::vector<int16_t>* decoded);

// 588 stereo frames (packed, left low) of a test tone for CD-DA sector k of a track.
std::vector<uint32_t> cdda_frames(int sector, uint32_t seed);
Track audio_track(int sectors, uint32_t seed, uint32_t pregap = 0);

} // namespace cdrom_test
