/*
 * Builds disc images whose every sector can be recomputed by a test, so delivered bytes and
 * samples can be compared with what was written. The track builders fill Track::raw with whole
 * 2352-byte sectors, and write_cue_disc stores each track in its own file and describes them in
 * one cue sheet. The XA encoder returns only a sector body, which mode2_sector wraps with sync,
 * header and subheader. Its history array must be passed on from sector to sector in playing
 * order.
 */
#include "support/cdrom_test_disc.h"

#include <cstring>
#include <fstream>

namespace cdrom_test {

namespace {

// Holds for 0 to 99: 59 becomes 0x59.
uint8_t bcd(int n) { return static_cast<uint8_t>(((n / 10) << 4) | (n % 10)); }

// Predictor weights in 64ths for the last sample (kK0) and the one before it (kK1), indexed by
// filter.
constexpr int32_t kK0[4] = {0, 60, 115, 98};
constexpr int32_t kK1[4] = {0, 0, -52, -55};

int32_t clamp16(int64_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : static_cast<int32_t>(v)); }

// One candidate encoding of 28 samples. h0 and h1 are the last and second-last reconstructed
// samples, which the next unit of the same channel starts from.
struct UnitResult {
    uint8_t param;
    uint8_t nibbles[28];
    int16_t out[28];
    int32_t h0, h1;
    int64_t err;
};

// Tries every filter and range for 28 samples and keeps the one with the least squared error,
// tracking the reconstruction a decoder will produce.
UnitResult encode_unit(const int16_t* x, int stride, int32_t h0, int32_t h1)
{
    UnitResult best{};
    // A negative error marks that no candidate exists yet. Later ones must be strictly better, so
    // ties keep the lowest filter and range: silence after a zero history gets parameter 0.
    best.err = -1;
    for (int f = 0; f < 4; ++f) {
        for (int r = 0; r <= 12; ++r) {
            // The range is a right shift in the decoder, so one nibble step is worth 1 << (12 -
            // r): 4096 at range 0, 1 at range 12.
            const int shift = 12 - r;
            UnitResult u{};
            u.param = static_cast<uint8_t>(f << 4 | r);
            int32_t a = h0, b = h1;
            for (int i = 0; i < 28; ++i) {
                const int32_t pred = (a * kK0[f] + b * kK1[f] + 32) >> 6;
                const int32_t want = x[i * stride];
                const int32_t resid = want - pred;
                const double q = static_cast<double>(resid) / static_cast<double>(1 << shift);
                // Rounds to nearest, since the cast truncates. With shift 6 a residual of 300
                // gives 4.69, then nibble 5, which decodes to 320.
                int32_t n = static_cast<int32_t>(q < 0 ? q - 0.5 : q + 0.5);
                if (n < -8) n = -8;
                if (n > 7) n = 7;
                const int32_t s = clamp16(static_cast<int64_t>(n) * (1 << shift) + pred);
                u.nibbles[i] = static_cast<uint8_t>(n & 15);
                u.out[i] = static_cast<int16_t>(s);
                u.err += static_cast<int64_t>(want - s) * (want - s);
                // History takes the reconstructed sample, not the input, so the quantising error
                // is seen by the next prediction and does not build up unnoticed.
                b = a;
                a = s;
            }
            u.h0 = a;
            u.h1 = b;
            if (best.err < 0 || u.err < best.err) best = u;
        }
    }
    return best;
}

} // namespace

std::vector<uint8_t> mode2_sector(int32_t lba, const uint8_t* body, size_t body_len, uint8_t file, uint8_t channel,
                                  uint8_t submode, uint8_t coding)
{
    std::vector<uint8_t> s(kRaw, 0);
    for (int i = 1; i <= 10; ++i) s[i] = 0xFF;
    // Header addresses count the 150-sector lead, so LBA 0 is stored as 00:02:00 and LBA 16 as
    // 00:02:16.
    const int32_t a = lba + 150;
    s[12] = bcd(a / 4500);
    s[13] = bcd((a % 4500) / 75);
    s[14] = bcd(a % 75);
    s[15] = 2;
    const uint8_t sub[4] = {file, channel, submode, coding};
    std::memcpy(&s[16], sub, 4);
    std::memcpy(&s[20], sub, 4);
    if (body) std::memcpy(&s[24], body, body_len > 2328 ? 2328 : body_len);
    return s;
}

fs::path write_cue_disc(const fs::path& dir, const std::string& name, const std::vector<Track>& tracks)
{
    std::string cue;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const std::string file = name + "_" + std::to_string(i + 1) + ".bin";
        std::ofstream(dir / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(tracks[i].raw.data()), static_cast<std::streamsize>(tracks[i].raw.size()));
        char line[160];
        std::snprintf(line, sizeof line, "FILE \"%s\" BINARY\n  TRACK %02zu %s\n", file.c_str(), i + 1,
                      tracks[i].audio ? "AUDIO" : "MODE2/2352");
        cue += line;
        // The pregap is part of the track's own file, so INDEX 01 is an offset into it: 150
        // sectors give 00:02:00.
        if (tracks[i].pregap) {
            const uint32_t p = tracks[i].pregap;
            std::snprintf(line, sizeof line, "    INDEX 00 00:00:00\n    INDEX 01 %02u:%02u:%02u\n", p / 4500,
                          (p % 4500) / 75, p % 75);
        } else {
            std::snprintf(line, sizeof line, "    INDEX 01 00:00:00\n");
        }
        cue += line;
    }
    const fs::path cue_path = dir / (name + ".cue");
    std::ofstream(cue_path) << cue;
    return cue_path;
}

// The offset >> 8 term keeps the 256-byte blocks of a sector apart: at LBA 0, offset 0 gives 0x5A
// and offset 256 gives 0x5B. The pattern repeats every 256 sectors, so sectors that far apart
// compare equal.
uint8_t data_byte(int32_t lba, int offset) { return static_cast<uint8_t>((lba * 7 + offset * 13 + (offset >> 8)) ^ 0x5A); }

Track data_track(int count)
{
    Track t;
    uint8_t body[2328] = {};
    for (int lba = 0; lba < count; ++lba) {
        for (int i = 0; i < 2048; ++i) body[i] = data_byte(lba, i);
        const auto s = mode2_sector(lba, body, sizeof body, 0, 0, 0x08, 0);
        t.raw.insert(t.raw.end(), s.begin(), s.end());
    }
    return t;
}

std::vector<uint8_t> xa_encode_sector(const int16_t* samples, bool stereo, int32_t hist[4],
                                      std::vector<int16_t>* decoded)
{
    std::vector<uint8_t> body(2328, 0);
    // 18 groups of 128 bytes fill 2304 bytes; the last 24 of the body stay zero.
    for (int g = 0; g < 18; ++g) {
        uint8_t* grp = &body[g * 128];
        uint8_t params[8];
        for (int u = 0; u < 8; ++u) {
            const int16_t* x;
            int stride;
            int32_t* h;
            if (stereo) {
                const int b = u / 2;
                // Units 0 and 1 are left and right of the same 28 frames. For g = 1, u = 3 the
                // first sample is 2 * (112 + 28) + 1 = 281.
                x = samples + 2 * (g * 112 + b * 28) + (u & 1);
                stride = 2;
                h = (u & 1) ? hist + 2 : hist;
            } else {
                x = samples + g * 224 + u * 28;
                stride = 1;
                h = hist;
            }
            const UnitResult r = encode_unit(x, stride, h[0], h[1]);
            h[0] = r.h0;
            h[1] = r.h1;
            params[u] = r.param;
            for (int w = 0; w < 28; ++w) {
                // Sample words follow the 16 parameter bytes. Each 4-byte word holds one nibble of
                // all eight units, even units in the low half of a byte and odd units in the high
                // half.
                uint8_t& byte = grp[16 + w * 4 + u / 2];
                byte = static_cast<uint8_t>((u & 1) ? (byte & 0x0F) | (r.nibbles[w] << 4) : (byte & 0xF0) | r.nibbles[w]);
            }
            if (decoded && !stereo)
                for (int w = 0; w < 28; ++w) decoded->push_back(r.out[w]);
            if (decoded && stereo && (u & 1) == 0) {
                // Interleave once both units of the pair exist: keep the left output for now.
                for (int w = 0; w < 28; ++w) decoded->push_back(r.out[w]);
            } else if (decoded && stereo) {
                // The left unit's 28 samples are at the end of decoded. They are copied out before
                // the resize because the interleaved pairs are written over the same place.
                int16_t* base = decoded->data() + decoded->size() - 28;
                std::vector<int16_t> left(base, base + 28);
                decoded->resize(decoded->size() - 28);
                for (int w = 0; w < 28; ++w) {
                    decoded->push_back(left[w]);
                    decoded->push_back(r.out[w]);
                }
            }
        }
        // Each parameter is stored twice: bytes 0-3 and 4-7 hold units 0-3, bytes 8-11 and 12-15
        // hold units 4-7.
        std::memcpy(grp, params, 4);
        std::memcpy(grp + 4, params, 8);
        std::memcpy(grp + 12, params + 4, 4);
    }
    if (!stereo) {
        // Mono uses only the first pair, so it is mirrored to let a following stereo sector start
        // both channels from the same history.
        hist[2] = hist[0];
        hist[3] = hist[1];
    }
    return body;
}

std::vector<uint32_t> cdda_frames(int sector, uint32_t seed)
{
    std::vector<uint32_t> f(588);
    for (int i = 0; i < 588; ++i) {
        // Frames are numbered across sectors, so the tone runs on without a break at sector
        // boundaries.
        const uint32_t n = static_cast<uint32_t>(sector * 588 + i);
        const int16_t l = static_cast<int16_t>(((n * 97u + seed) % 20001u) - 10000);
        const int16_t r = static_cast<int16_t>(((n * 31u + seed * 3u) % 16001u) - 8000);
        // Going through uint16_t stops a negative left sample from sign-extending into the right
        // half.
        f[i] = static_cast<uint16_t>(l) | static_cast<uint32_t>(static_cast<uint16_t>(r)) << 16;
    }
    return f;
}

Track audio_track(int sectors, uint32_t seed, uint32_t pregap)
{
    Track t;
    t.audio = true;
    t.pregap = pregap;
    // Tone sectors are counted from the start of the file, pregap included, so INDEX 01 begins
    // with cdda_frames(pregap, seed).
    for (int k = 0; k < sectors; ++k) {
        const auto f = cdda_frames(k, seed);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(f.data());
        t.raw.insert(t.raw.end(), p, p + kRaw);
    }
    return t;
}

} // namespace cdrom_test
