// Builds raw CD images for tests: an ISO9660 image becomes a Mode 2 Form 1 data track (sync,
// header, subheader, EDC, ECC), CD-DA tracks of generated PCM follow, and a cue sheet lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disc_writer {

struct AudioTrack {
    uint32_t frames = 0;         // sectors of INDEX 01 audio
    uint32_t pregap_frames = 0;  // INDEX 00 silence stored in the file before INDEX 01
    uint32_t seed = 1;           // picks the generated waveform
};

struct Layout {
    std::string iso_path;
    std::string out_dir;
    std::string name;          // stem of the .cue and track files
    bool split_files = false;  // one file per track instead of one file for the disc
    std::vector<AudioTrack> audio;
};

// The generated PCM of an audio track: frames * 2352 bytes of little-endian 16-bit stereo.
std::vector<uint8_t> generate_pcm(const AudioTrack& track);

// Converts a 2048-byte-sector ISO into raw Mode 2 Form 1 sectors starting at LBA first_lba.
bool iso_to_mode2_form1(const std::vector<uint8_t>& iso, uint32_t first_lba, std::vector<uint8_t>& out, std::string& error);

// Writes the track files and <name>.cue into out_dir. The cue uses MODE2/2352 and AUDIO.
bool write_disc(const Layout& layout, std::string& error);

}  // namespace disc_writer
