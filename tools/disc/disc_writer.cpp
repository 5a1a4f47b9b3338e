/*
 * Assembles a raw disc image in memory and writes it with its cue sheet. write_disc turns the ISO
 * into raw sectors, replaces the sectors of the chosen files with XA audio, then adds the
 * generated audio tracks while it builds the cue text. The XA step has to follow the conversion,
 * because it overwrites finished raw sectors in place. All waveforms come from seeds, so the same
 * input gives the same audio. A failure returns false with a message, and track files written
 * before it stay on disk.
 */
#include "tools/disc/disc_writer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "cdrom/cd_sector.h"
#include "cdrom/iso_reader.h"
#include "tools/tool_files.h"

namespace disc_writer {

namespace {

bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

// There are 75 frames in a second and 4500 in a minute: 4650 gives 01:02:00.
std::string msf(uint32_t frames) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", frames / 4500, (frames / 75) % 60, frames % 75);
    return buf;
}

// With one file for the disc the track number is ignored, so write_disc can ask for track 1 in
// both modes.
std::string track_file_name(const Layout& l, int track) {
    if (!l.split_files) return l.name + ".bin";
    return l.name + " (Track " + std::to_string(track) + ").bin";
}

}  // namespace

std::vector<uint8_t> generate_pcm(const AudioTrack& t) {
    std::vector<uint8_t> pcm(static_cast<size_t>(t.frames) * cd_sector::kRawBytes);
    const size_t samples = pcm.size() / 4;
    uint32_t lcg = t.seed * 2654435761u + 12345u;
    // A triangle wave whose period depends on the seed, with a little noise: compressible but
    // not trivially so, and different in the left and right channels.
    const int32_t period = 40 + static_cast<int32_t>(t.seed % 17) * 6;
    for (size_t i = 0; i < samples; ++i) {
        int32_t phase = static_cast<int32_t>(i % static_cast<size_t>(period));
        // The triangle runs from -5000 to at most 5000, so adding the noise cannot overflow 16
        // bits. Seed 1 gives period 46 and step 20000 / 46 = 434: phase 0 is -5000 and phase 23 is
        // 23 * 434 - 5000 = 4982.
        int32_t tri = (phase < period / 2 ? phase : period - phase) * (20000 / period) - 5000;
        lcg = lcg * 1664525u + 1013904223u;
        int32_t noise = static_cast<int32_t>((lcg >> 24) & 0x3F) - 32;
        int16_t l = static_cast<int16_t>(tri + noise);
        int16_t r = static_cast<int16_t>(-tri / 2 + noise);
        uint8_t* p = &pcm[i * 4];
        p[0] = static_cast<uint8_t>(l);
        p[1] = static_cast<uint8_t>(static_cast<uint16_t>(l) >> 8);
        p[2] = static_cast<uint8_t>(r);
        p[3] = static_cast<uint8_t>(static_cast<uint16_t>(r) >> 8);
    }
    return pcm;
}

// Rewrites all 2352 bytes, so nothing of the Form 1 sector that was there survives. The period
// must be at least 2, since half of it is a divisor below; write_disc passes 24 to 144.
void build_xa_sector(uint8_t* sector, uint32_t lba, uint8_t channel, uint32_t period, uint32_t sample, bool last) {
    std::fill(sector, sector + cd_sector::kRawBytes, 0);
    std::copy(cd_sector::kSync, cd_sector::kSync + 12, sector);
    cd_sector::lba_to_bcd_msf(lba, sector + 12);
    sector[15] = 2;
    // Subheader twice: file 1, the channel, submode real-time + Form 2 + audio (+ end of file),
    // coding 0 (mono, 37800 Hz, 4 bits).
    const uint8_t sub[4] = {1, channel, static_cast<uint8_t>(last ? 0xE4 : 0x64), 0};
    std::copy(sub, sub + 4, sector + 16);
    std::copy(sub, sub + 4, sector + 20);
    // Filter 0 and range 2: a sample is its nibble times 1024. A triangle wave over -7..7.
    const int32_t half = static_cast<int32_t>(period / 2);
    for (int g = 0; g < 18; ++g) {
        uint8_t* grp = sector + 24 + g * 128;
        for (int i = 0; i < 16; ++i) grp[i] = 0x02;
        for (int u = 0; u < 8; ++u)
            for (int w = 0; w < 28; ++w) {
                // The position runs on from unit to unit and group to group, so one sector carries
                // 18 * 8 * 28 = 4032 consecutive samples.
                const int32_t ph = static_cast<int32_t>(sample % period);
                const int32_t tri = ph < half ? ph : static_cast<int32_t>(period) - ph;
                // With period 24, half is 12: tri 0 gives -7, tri 6 gives 0 and the peak 12 gives
                // 7.
                const int32_t nib = (tri * 14) / half - 7;
                // Each 4-byte word holds one sample of all eight units, even units in the low
                // nibble and odd ones in the high. Unit 5, sample 3 goes to the high nibble of
                // byte 16 + 12 + 2 = 30.
                uint8_t& b = grp[16 + w * 4 + u / 2];
                b = static_cast<uint8_t>((u & 1) ? (b & 0x0F) | ((nib & 15) << 4) : (b & 0xF0) | (nib & 15));
                ++sample;
            }
    }
    // Form 2 EDC over subheader and user data (2332 bytes), little-endian at the end.
    const uint32_t e = cd_sector::edc(sector + 16, 8 + 2324);
    for (int i = 0; i < 4; ++i) sector[2348 + i] = static_cast<uint8_t>(e >> (8 * i));
}

bool iso_to_mode2_form1(const std::vector<uint8_t>& iso, uint32_t first_lba, std::vector<uint8_t>& out, std::string& error) {
    if (iso.empty() || iso.size() % cd_sector::kUserBytes != 0) {
        error = "the ISO image is empty or not a whole number of 2048-byte sectors";
        return false;
    }
    const size_t sectors = iso.size() / cd_sector::kUserBytes;
    out.assign(sectors * cd_sector::kRawBytes, 0);
    for (size_t i = 0; i < sectors; ++i) {
        // Data sectors; the last one also closes the record and the file.
        uint8_t submode = i + 1 == sectors ? 0x89 : 0x08;
        cd_sector::build_mode2_form1(&out[i * cd_sector::kRawBytes], first_lba + static_cast<uint32_t>(i),
                                     &iso[i * cd_sector::kUserBytes], submode);
    }
    return true;
}

bool write_disc(const Layout& l, std::string& error) {
    std::vector<uint8_t> iso;
    std::string why;
    if (!tool_files::read_file(l.iso_path, iso, why)) {
        error = "cannot read " + l.iso_path + ": " + why;
        return false;
    }
    std::vector<uint8_t> data;
    // Starting at LBA 0 makes a sector's index in data equal to its LBA in the ISO, which the XA
    // step relies on.
    if (!iso_to_mode2_form1(iso, 0, data, error)) return false;
    if (!l.xa.empty()) {
        PS1::ISOReader reader;
        if (!reader.Open(l.iso_path)) {
            error = "cannot open " + l.iso_path + " as an ISO9660 image";
            return false;
        }
        for (const XaStream& x : l.xa) {
            PS1::ISOFileEntry f;
            if (!reader.FindFile(x.path, f) || f.is_dir) {
                error = "no file " + x.path + " in the ISO for the XA stream";
                return false;
            }
            const uint32_t sectors = (f.size + cd_sector::kUserBytes - 1) / cd_sector::kUserBytes;
            // The sum is taken in 64 bits so that a large LBA cannot wrap past the check that
            // keeps the writes below inside data.
            if (sectors == 0 || static_cast<uint64_t>(f.lba) + sectors > data.size() / cd_sector::kRawBytes) {
                error = "the XA file " + x.path + " is empty or lies outside the image";
                return false;
            }
            for (uint32_t i = 0; i < sectors; ++i) {
                const uint8_t channel = static_cast<uint8_t>(i % 16);
                const uint32_t period = 24 + 8 * ((x.seed + channel) % 16);
                // The sample position counts only the channel's own earlier sectors, which keeps
                // its wave continuous. Sector 35 is channel 3's third, so it starts at 2 * 4032 =
                // 8064.
                build_xa_sector(&data[static_cast<size_t>(f.lba + i) * cd_sector::kRawBytes], f.lba + i, channel,
                                period, (i / 16) * 18 * 8 * 28, i + 1 == sectors);
            }
        }
    }

    std::string cue;
    const std::string dir = l.out_dir.empty() ? std::string(".") : l.out_dir;
    std::vector<uint8_t> single = data;
    cue += "FILE \"" + track_file_name(l, 1) + "\" BINARY\n";
    cue += "  TRACK 01 MODE2/2352\n";
    cue += "    INDEX 01 00:00:00\n";
    if (l.split_files && !write_file(dir + "/" + track_file_name(l, 1), data)) {
        error = "cannot write the data track";
        return false;
    }
    uint32_t offset = static_cast<uint32_t>(data.size() / cd_sector::kRawBytes);
    int number = 2;
    for (const AudioTrack& a : l.audio) {
        std::vector<uint8_t> file(static_cast<size_t>(a.pregap_frames) * cd_sector::kRawBytes, 0);
        std::vector<uint8_t> pcm = generate_pcm(a);
        file.insert(file.end(), pcm.begin(), pcm.end());
        char num[16];
        std::snprintf(num, sizeof num, "%02d", number);
        // Cue times count from the start of the file named above them. After a 300-sector data
        // track, a 150-frame pregap gives indexes 00:04:00 and 00:06:00 in a single file, but
        // 00:00:00 and 00:02:00 in a split one.
        uint32_t base = l.split_files ? 0 : offset;
        if (l.split_files) {
            cue += "FILE \"" + track_file_name(l, number) + "\" BINARY\n";
            if (!write_file(dir + "/" + track_file_name(l, number), file)) {
                error = "cannot write audio track " + std::to_string(number);
                return false;
            }
        } else {
            single.insert(single.end(), file.begin(), file.end());
        }
        cue += std::string("  TRACK ") + num + " AUDIO\n";
        if (a.pregap_frames) cue += "    INDEX 00 " + msf(base) + "\n";
        cue += "    INDEX 01 " + msf(base + a.pregap_frames) + "\n";
        offset += a.pregap_frames + a.frames;
        ++number;
    }
    // The single image can be written only now, when every audio track has been appended to it.
    if (!l.split_files && !write_file(dir + "/" + track_file_name(l, 1), single)) {
        error = "cannot write the disc image";
        return false;
    }
    std::ofstream c(dir + "/" + l.name + ".cue", std::ios::binary | std::ios::trunc);
    c << cue;
    if (!c) {
        error = "cannot write the cue sheet";
        return false;
    }
    return true;
}

}  // namespace disc_writer
