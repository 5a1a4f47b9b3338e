// The CHD route of the disc image reader: track metadata into spans of LBAs, sectors out of
// one cached hunk.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cdrom/chd/chd.h"
#include "cdrom/iso_reader.h"

namespace PS1 {

namespace {

struct ModeName {
    const char* type;
    CHDTrackMode mode;
};

// Types are matched by exact, case-sensitive comparison. A type that is not in this table makes
// OpenCHD refuse the whole image rather than guess a sector layout.
const ModeName kModes[] = {
    {"MODE1", CHDTrackMode::Mode1},           {"MODE1_RAW", CHDTrackMode::Mode1Raw},
    {"MODE2", CHDTrackMode::Mode2},           {"MODE2_FORM1", CHDTrackMode::Mode2Form1},
    {"MODE2_FORM2", CHDTrackMode::Mode2Form2}, {"MODE2_FORM_MIX", CHDTrackMode::Mode2FormMix},
    {"MODE2_RAW", CHDTrackMode::Mode2Raw},     {"AUDIO", CHDTrackMode::Audio},
};

bool mode_from_type(const char* type, CHDTrackMode* out) {
    for (const ModeName& m : kModes)
        if (std::strcmp(m.type, type) == 0) {
            *out = m.mode;
            return true;
        }
    return false;
}

// Track layouts are outside input: no CD runs past 100 minutes (MSF 99:59:74).
constexpr uint64_t kMaxLba = 100u * 60u * 75u;

}  // namespace

// In the raw data modes the offset skips the 12 sync bytes and the 4-byte header, which gives 16.
// Mode 2 adds its 8-byte subheader, which gives 24.
uint32_t CHDUserDataOffset(CHDTrackMode mode) {
    switch (mode) {
        case CHDTrackMode::Mode1: return 0;
        case CHDTrackMode::Mode1Raw: return 16;
        case CHDTrackMode::Mode2: return 8;
        case CHDTrackMode::Mode2Form1: return 0;
        case CHDTrackMode::Mode2Form2: return 0;
        case CHDTrackMode::Mode2FormMix: return 8;
        case CHDTrackMode::Mode2Raw: return 24;
        case CHDTrackMode::Audio: return 24;
    }
    return 24;
}

// Audio counts as raw because its samples fill all 2352 bytes. ReadCHDRaw relies on this to let
// audio through when raw_only is set.
bool CHDModeStoresRawSector(CHDTrackMode mode) {
    return mode == CHDTrackMode::Mode1Raw || mode == CHDTrackMode::Mode2Raw || mode == CHDTrackMode::Audio;
}

bool ISOReader::OpenCHD(const std::string& path) {
    chd_file* handle = nullptr;
    if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &handle) != CHDERR_NONE || !handle) {
        // Why (a damaged file, a codec this build lacks) goes to the log; callers only see the failure.
        if (const char* why = chd_last_error_detail(); why && why[0])
            std::fprintf(stderr, "psxvarnok: CHD image %s refused: %s\n", path.c_str(), why);
        return false;
    }
    auto state = std::make_unique<CHDState>();
    state->handle = handle;
    chd = std::move(state);  // Close() releases the handle on every failure below

    const chd_header* h = chd_get_header(handle);
    // A hunk must hold a whole number of frames, so no frame straddles two hunks and one cached
    // hunk is enough for any read. Ruling out zero here also keeps the divisions in ReadCHDRaw
    // valid.
    if (!h || h->hunkbytes == 0 || h->hunkbytes % CHD_CD_FRAME_BYTES != 0) return false;
    chd->hunk_bytes = h->hunkbytes;
    chd->frames_per_hunk = h->hunkbytes / CHD_CD_FRAME_BYTES;
    chd->hunk_buffer.assign(h->hunkbytes, 0);
    chd->cached_hunk = -1;
    const uint64_t stored_frames = static_cast<uint64_t>(h->totalhunks) * chd->frames_per_hunk;

    // t is the next free LBA on the disc and o the next frame stored in the image. They drift
    // apart because some pregaps take LBAs without stored frames, and because stored tracks are
    // padded.
    uint64_t t = 0;
    uint64_t o = 0;
    for (uint32_t u = 0; u < 99; ++u) {
        char meta[256] = {};
        uint32_t len = 0;
        int track = 0, frames = 0, pregap = 0, postgap = 0;
        char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
        bool v2 = false;
        // The newer metadata tag is tried first for each index, then the older one. Finding
        // neither is the normal end of the track list; any other error from the older lookup
        // refuses the image.
        chd_error err = chd_get_metadata(handle, CDROM_TRACK_METADATA2_TAG, u, meta, 255, &len, nullptr, nullptr);
        if (err == CHDERR_NONE) {
            if (std::sscanf(meta, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                            &track, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) != 8)
                return false;
            v2 = true;
        } else {
            std::memset(meta, 0, sizeof meta);
            err = chd_get_metadata(handle, CDROM_TRACK_METADATA_TAG, u, meta, 255, &len, nullptr, nullptr);
            if (err == CHDERR_METADATA_NOT_FOUND) break;
            if (err != CHDERR_NONE) return false;
            if (std::sscanf(meta, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &track, type, subtype, &frames) != 4)
                return false;
            pregap = 0;
        }
        CHDTrackMode mode;
        // Numbers must run 1, 2, 3 without gaps, in metadata order. A positive frame count is
        // needed before the cast to unsigned below.
        if (track != static_cast<int>(u) + 1 || frames <= 0 || !mode_from_type(type, &mode)) return false;
        const uint64_t f = static_cast<uint64_t>(frames);
        // The track's frames must lie inside the hunks the image stores.
        if (o + f > stored_frames) return false;

        CDTrack tr;
        tr.number = track;
        tr.audio = mode == CHDTrackMode::Audio;
        tr.pregap_lba = static_cast<uint32_t>(t);
        uint64_t data_start;
        // A pregap type starting with V means the pregap frames are part of FRAMES. With t = 1000,
        // PREGAP 150 and FRAMES 5000, the span covers 1000 to 5999 and INDEX 01 is 1150. Without
        // the V, LBAs 1000 to 1149 become a span with no data and the stored frames cover 1150 to
        // 6149.
        if (v2 && pregap > 0 && (pgtype[0] == 'V' || pgtype[0] == 'v')) {
            data_start = t;
            tr.start_lba = static_cast<uint32_t>(t + std::min<uint64_t>(f, static_cast<uint64_t>(pregap)));
        } else if (pregap > 0) {
            const uint64_t p = static_cast<uint64_t>(pregap);
            if (t + p > kMaxLba) return false;
            chd->spans.push_back(CHDSpan{static_cast<int32_t>(t), static_cast<uint32_t>(p), 0, mode, false});
            data_start = t + p;
            tr.start_lba = static_cast<uint32_t>(data_start);
        } else {
            data_start = t;
            tr.start_lba = static_cast<uint32_t>(t);
        }
        // Bounding the end of each track at 450000 keeps the narrowing casts of LBAs and counts
        // lossless, here and for the next track.
        if (data_start + f > kMaxLba) return false;
        chd->spans.push_back(CHDSpan{static_cast<int32_t>(data_start), static_cast<uint32_t>(f), o, mode, true});
        tracks.push_back(tr);
        t = data_start + f;
        // Each track's stored frames are padded to a multiple of four, so the next one begins on
        // that boundary: 5001 frames from 0 put it at 5004. LBAs are not padded, so t skips this
        // step.
        o = (o + f + 3) & ~static_cast<uint64_t>(3);
    }
    if (tracks.empty()) return false;
    chd->total_sectors = static_cast<uint32_t>(t);
    bin_path = path;
    return true;
}

// Fills out with 2352 bytes, or leaves it untouched on failure. The mode is set as soon as a span
// matches, even if the read then fails; for cooked modes the caller needs it to find the user
// data.
bool ISOReader::ReadCHDRaw(uint32_t lba, uint8_t* out, CHDTrackMode* mode, bool raw_only) {
    if (!chd) return false;
    const CHDSpan* span = nullptr;
    // OpenCHD lays the spans end to end from LBA 0, so at most one can match.
    for (const CHDSpan& s : chd->spans) {
        uint64_t start = static_cast<uint32_t>(s.start_lba);
        if (lba >= start && lba < start + s.count) {
            span = &s;
            break;
        }
    }
    if (!span) return false;
    *mode = span->mode;
    if (raw_only && !CHDModeStoresRawSector(span->mode)) return false;
    if (!span->has_data) {
        std::memset(out, 0, CHD_CD_SECTOR_BYTES);
        return true;
    }
    // For a span starting at LBA 1150 with first_frame 5004, LBA 1160 is frame 5014. At 8 frames
    // per hunk that is slot 6 of hunk 626.
    uint64_t frame = span->first_frame + (lba - static_cast<uint32_t>(span->start_lba));
    uint64_t hunk = frame / chd->frames_per_hunk;
    // The cached index is a signed 32-bit value with -1 for none, so larger hunk numbers could not
    // be told apart after the cast.
    if (hunk > 0x7FFFFFFF) return false;
    uint64_t offset = (frame % chd->frames_per_hunk) * CHD_CD_FRAME_BYTES;
    if (offset + CHD_CD_SECTOR_BYTES > chd->hunk_buffer.size()) return false;
    if (chd->cached_hunk != static_cast<int32_t>(hunk)) {
        if (chd_read(chd->handle, static_cast<uint32_t>(hunk), chd->hunk_buffer.data()) != CHDERR_NONE) {
            // A failed read may have overwritten part of the buffer, so the previous hunk can no
            // longer be served from it.
            chd->cached_hunk = -1;
            return false;
        }
        chd->cached_hunk = static_cast<int32_t>(hunk);
    }
    const uint8_t* src = chd->hunk_buffer.data() + offset;
    // CHD stores audio samples big-endian while a disc sector has them little-endian, so each byte
    // pair is swapped: 12 34 becomes 34 12.
    if (span->mode == CHDTrackMode::Audio) {
        for (uint32_t i = 0; i < CHD_CD_SECTOR_BYTES; i += 2) {
            out[i] = src[i + 1];
            out[i + 1] = src[i];
        }
    } else {
        std::memcpy(out, src, CHD_CD_SECTOR_BYTES);
    }
    return true;
}

}  // namespace PS1
