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

// An XA-ADPCM stream written over a file of the ISO: every sector of the file becomes a Mode 2
// Form 2 audio sector of file 1, 37800 Hz mono, 4 bits per sample. As on a disc made for a
// double-speed drive, channel c is in the sectors with index % 16 == c, each channel a tone of
// its own (period 24 + 8 * ((seed + c) % 16) samples); the file's last sector ends the file.
struct XaStream {
    std::string path;  // the file in the ISO, e.g. "DEMO/STREAM.XA"
    uint32_t seed = 1;
};

struct Layout {
    std::string iso_path;
    std::string out_dir;
    std::string name;          // stem of the .cue and track files
    bool split_files = false;  // one file per track instead of one file for the disc
    std::vector<AudioTrack> audio;
    std::vector<XaStream> xa;
};

// The generated PCM of an audio track: frames * 2352 bytes of little-endian 16-bit stereo.
std::vector<uint8_t> generate_pcm(const AudioTrack& track);

// Converts a 2048-byte-sector ISO into raw Mode 2 Form 1 sectors starting at LBA first_lba.
bool iso_to_mode2_form1(const std::vector<uint8_t>& iso, uint32_t first_lba, std::vector<uint8_t>& out, std::string& error);

// Builds one XA audio sector (see XaStream) at absolute time lba + 150: 18 sound groups of 8
// sound units of 28 samples; sample is the stream position of the sector's first sample.
void build_xa_sector(uint8_t* sector, uint32_t lba, uint8_t channel, uint32_t period, uint32_t sample, bool last);

// Writes the track files and <name>.cue into out_dir. The cue uses MODE2/2352 and AUDIO.
bool write_disc(const Layout& layout, std::string& error);

}  // namespace disc_writer
