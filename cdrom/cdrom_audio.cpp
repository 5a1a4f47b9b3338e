// CD-ROM controller: XA-ADPCM decoding and resampling, CD-DA playback, the volume matrix and the
// hand-off to the SPU's CD input.
#include <cstring>

#include "cdrom/cdrom_internal.h"
#include "cdrom/iso_api.h"
#include "devices/spu/audio_trace.h"
#include "devices/spu/spu.h"

namespace cdrom_detail {

namespace {

// Turns XA-ADPCM sectors and raw CD-DA sectors into packed 44.1 kHz stereo frames and hands them
// to the SPU. Both paths end alike: frames go through the volume matrix in place, then through
// audio_push, which also feeds the test tap. XA sectors are decoded as they are handed in, with
// predictor history kept in cd between sectors of one stream. CD-DA is clocked by cdda_step, which
// spends emulated cycles sector by sector and may raise report and data-end interrupts. The static
// buffers are reused for the next sector, so a tap that keeps frames must copy them.
constexpr int32_t kK0[5] = {0, 60, 115, 98, 122};
// Weights are in 1/64 units: with f = 2 the prediction is (115 * last - 52 * second-last + 32) >>
// 6.
constexpr int32_t kK1[5] = {0, 0, -52, -55, -60};
// Mono is the largest case: 18 groups of 8 units of 28 samples make 4032.
constexpr int kMaxDecoded = 4032;
// 4032 samples at 18900 Hz stretch to 4032 * 44100 / 18900 = 9408 frames.
constexpr int kMaxOutput = 9408;

int16_t s_dec_l[kMaxDecoded], s_dec_r[kMaxDecoded];
uint32_t s_out[kMaxOutput];
uint32_t s_cdda[588]; // one raw CD-DA sector as packed frames
cdrom_audio_tap_fn s_tap;

inline int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

inline uint32_t pack(int32_t l, int32_t r)
{
    return static_cast<uint32_t>(static_cast<uint16_t>(l)) | static_cast<uint32_t>(static_cast<uint16_t>(r)) << 16;
}

inline int16_t left_of(uint32_t f) { return static_cast<int16_t>(f & 0xFFFF); }
inline int16_t right_of(uint32_t f) { return static_cast<int16_t>(f >> 16); }

// One sample of a sound unit; h[0] = last, h[1] = second-last.
inline int16_t adpcm(int nibble, int shift, int f, int32_t* h)
{
    // Moving the nibble to the top of the word and back extends its sign: 15 becomes -1 and 8
    // becomes -8.
    const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(nibble) << 28) >> 28;
    int32_t s = x * (1 << shift) + ((h[0] * kK0[f] + h[1] * kK1[f] + 32) >> 6);
    // The clamp precedes the history update, so later predictions build on the limited value.
    s = clamp16(s);
    h[1] = h[0];
    h[0] = s;
    return static_cast<int16_t>(s);
}

// Runs of more than 63 silent frames.
template <typename Get>
void note_silence(int count, int32_t lba, uint32_t add, Get get)
{
    int run = 0, first = 0;
    // Goes one step past the end so that a run reaching the last frame is still reported; get is
    // not called for that index.
    for (int i = 0; i <= count; ++i) {
        const bool silent = i < count && get(i);
        if (silent) {
            if (run == 0) first = i;
            ++run;
            continue;
        }
        if (run > 63) {
            // The length, capped at 0x3FFF, takes bits 0-13 and the start index bits 14-27; add
            // lies above them and tells resampled output from decoded samples.
            const uint32_t v = static_cast<uint32_t>(run < 0x3FFF ? run : 0x3FFF) |
                               ((static_cast<uint32_t>(first) << 14) & 0x0FFFC000u);
            audio_trace_event(9, lba, v + add);
        }
        run = 0;
    }
}

bool identity_volume()
{
    const uint8_t* v = cd.cd_decode_vol;
    return v[0] == 0x80 && v[1] == 0 && v[2] == 0 && v[3] == 0x80;
}

} // namespace

void audio_push(const uint32_t* frames, int count)
{
    spu_cd_audio_push(frames, count);
    if (s_tap) s_tap(frames, count);
}

void audio_reset()
{
    spu_cd_audio_reset();
    if (s_tap) s_tap(nullptr, 0);
}

void apply_volume(uint32_t* frames, int count)
{
    if (identity_volume()) return;
    const int32_t ll = cd.cd_decode_vol[0], lr = cd.cd_decode_vol[1];
    const int32_t rl = cd.cd_decode_vol[2], rr = cd.cd_decode_vol[3];
    for (int i = 0; i < count; ++i) {
        const int32_t l = left_of(frames[i]), r = right_of(frames[i]);
        // Gains reach 255/128 and two products add up, so the sum can leave the 16-bit range. With
        // all four at 0x40, l = 1000 and r = 200 give 500 + 100 = 600 on both sides.
        const int32_t nl = clamp16(((ll * l) >> 7) + ((rl * r) >> 7));
        const int32_t nr = clamp16(((lr * l) >> 7) + ((rr * r) >> 7));
        frames[i] = pack(nl, nr);
    }
}

void xa_reset()
{
    cd.xa_hist_l[0] = cd.xa_hist_l[1] = 0;
    cd.xa_hist_r[0] = cd.xa_hist_r[1] = 0;
    cd.xa_stream_file = cd.xa_stream_channel = cd.xa_stream_coding = 0xFF;
    cd.xa_stream_active = 0;
}

void xa_decode_and_play(const uint8_t* raw, int32_t lba)
{
    const uint8_t file = raw[16], channel = raw[17], coding = raw[19];
    // Predictor history runs on between sectors of the same stream; a change of file, channel or
    // coding clears it so that one stream's samples do not colour another's.
    if (!cd.xa_stream_active || file != cd.xa_stream_file || channel != cd.xa_stream_channel ||
        coding != cd.xa_stream_coding) {
        cd.xa_hist_l[0] = cd.xa_hist_l[1] = cd.xa_hist_r[0] = cd.xa_hist_r[1] = 0;
        cd.xa_stream_file = file;
        cd.xa_stream_channel = channel;
        cd.xa_stream_coding = coding;
        cd.xa_stream_active = 1;
    }
    const bool stereo = coding & 1;
    const uint32_t rate = ((coding >> 2) & 3) == 1 ? 18900u : 37800u;
    int n = 0;
    for (int g = 0; g < 18; ++g) {
        // Groups follow the 24 bytes of sync, header and subheader; in each, unit parameters start
        // at byte 4 and the 28 sample words at byte 16.
        const uint8_t* grp = raw + 24 + g * 128;
        if (stereo) {
            for (int b = 0; b < 4; ++b) {
                const uint8_t pl = grp[4 + 2 * b], pr = grp[4 + 2 * b + 1];
                const int rl = pl & 15, rr = pr & 15;
                // The low parameter bits are a right shift on a nibble scaled by 4096, folded into
                // one left shift: 0 gives 12, 12 gives 0, and 13-15 act like 12.
                const int sl = rl > 12 ? 0 : 12 - rl, sr = rr > 12 ? 0 : 12 - rr;
                const int fl = (pl >> 4) & 3, fr = (pr >> 4) & 3;
                for (int w = 0; w < 28; ++w) {
                    const uint8_t byte = grp[16 + w * 4 + b];
                    s_dec_l[n] = adpcm(byte & 15, sl, fl, cd.xa_hist_l);
                    s_dec_r[n] = adpcm(byte >> 4, sr, fr, cd.xa_hist_r);
                    ++n;
                }
            }
        } else {
            for (int u = 0; u < 8; ++u) {
                const uint8_t prm = grp[4 + u];
                const int r = prm & 15;
                const int sh = r > 12 ? 0 : 12 - r;
                const int f = (prm >> 4) & 3;
                for (int w = 0; w < 28; ++w) {
                    const uint8_t byte = grp[16 + w * 4 + u / 2];
                    // Units 2k and 2k + 1 share byte k of each word, the even one in the low
                    // nibble.
                    const int nib = (u & 1) ? byte >> 4 : byte & 15;
                    const int16_t s = adpcm(nib, sh, f, cd.xa_hist_l);
                    s_dec_l[n] = s_dec_r[n] = s;
                    ++n;
                }
            }
        }
    }
    if (!stereo) {
        cd.xa_hist_r[0] = cd.xa_hist_l[0];
        cd.xa_hist_r[1] = cd.xa_hist_l[1];
    }
    note_silence(n, lba, 0, [](int i) { return s_dec_l[i] == 0 && s_dec_r[i] == 0; });

    // Linear interpolation to 44.1 kHz; the phase restarts with every sector.
    int out = 0, p = 0;
    uint32_t o = 0;
    while (p < n && out < kMaxOutput) {
        // The last sample is its own neighbour, so nothing beyond n is read.
        const int p2 = p + 1 < n ? p + 1 : p;
        const int64_t l = s_dec_l[p] + (static_cast<int64_t>(s_dec_l[p2] - s_dec_l[p]) * o) / 44100;
        const int64_t r = s_dec_r[p] + (static_cast<int64_t>(s_dec_r[p2] - s_dec_r[p]) * o) / 44100;
        s_out[out++] = pack(static_cast<int32_t>(l), static_cast<int32_t>(r));
        // o is the position between two samples in 1/44100 steps. At 37800 each output frame moves
        // 6/7 of a sample, so 2016 stereo frames become 2352.
        o += rate;
        while (o >= 44100) {
            ++p;
            o -= 44100;
        }
    }
    apply_volume(s_out, out);
    note_silence(out, lba, 0x10000000u, [](int i) { return s_out[i] == 0; });
    audio_push(s_out, out);
    trace('A', 0, static_cast<uint32_t>(file) << 24 | static_cast<uint32_t>(channel) << 16 |
                      static_cast<uint32_t>(coding) << 8 | ((static_cast<uint32_t>(out) / 32) & 0xFF));
}

void cdda_start(int track, int32_t lba)
{
    audio_reset();
    cd.cdda_data_end_pending = 0;
    cd.cdda_playing = 1;
    cd.cdda_track = track;
    cd.cdda_lba = lba;
    cd.cdda_delay = static_cast<int32_t>(kSectorCycles);
}

void cdda_stop()
{
    cd.cdda_playing = 0;
    cd.cdda_track = 0;
    cd.cdda_delay = 0;
    cd.cdda_data_end_pending = 0;
    cd.stat_reg &= 0x7F;
}

// While another interrupt is flagged the event stays latched, so a later call can deliver it.
void deliver_cdda_data_end()
{
    if (!cd.cdda_data_end_pending || cd.irq_flag != 0) return;
    cd.cdda_data_end_pending = 0;
    answer_stat(4);
    after_raise();
}

void cdda_step(uint32_t cycles)
{
    cd.cdda_delay -= static_cast<int32_t>(cycles);
    if (cd.cdda_delay > 0) return;
    void* iso = cd.iso_handle;
    for (int i = 0; i < 16 && cd.cdda_playing && cd.cdda_delay <= 0; ++i) {
        const int32_t lba = cd.cdda_lba;
        // A missing or unreadable sector plays as silence; time and position move on regardless.
        if (!iso || lba < 0 || !iso_read_raw_sector(iso, lba, s_cdda, 2352)) std::memset(s_cdda, 0, sizeof s_cdda);
        uint32_t* frames = s_cdda;
        const int32_t track_start = iso ? iso_track_start_lba(iso, cd.cdda_track) : 0;

        if ((cd.mode_reg & 0x04)) {
            int32_t a = lba + 150;
            if (a < 0) a = 0;
            const int f = a % 75;
            // Reports fall on frames 0, 10 to 70 of the absolute second and are skipped while an
            // interrupt is flagged. Even tens carry absolute time, odd tens track-relative time
            // marked by bit 7 of the seconds: lba 160 in a track starting at 0 has f = 10 and
            // reports 00, 0x82, 0x10.
            if (f % 10 == 0 && cd.irq_flag == 0) {
                uint8_t r[8];
                r[0] = cd.stat_reg;
                r[1] = bcd(cd.cdda_track % 100);
                r[2] = lba >= track_start ? 1 : 0;
                if ((f / 10) & 1) {
                    const int32_t d = lba >= track_start ? lba - track_start : track_start - lba;
                    r[3] = bcd((d / 4500) % 100);
                    r[4] = static_cast<uint8_t>(bcd((d % 4500) / 75) | 0x80);
                    r[5] = bcd(d % 75);
                } else {
                    r[3] = bcd((a / 4500) % 100);
                    r[4] = bcd((a % 4500) / 75);
                    r[5] = bcd(f);
                }
                // The peak covers the left channel only and is taken before mute and volume.
                int32_t peak = 0;
                for (int k = 0; k < 588; ++k) {
                    int32_t v = left_of(frames[k]);
                    if (v < 0) v = -v;
                    if (v > peak) peak = v;
                }
                if (peak > 0x7FFF) peak = 0x7FFF;
                r[6] = static_cast<uint8_t>(peak & 0xFF);
                r[7] = static_cast<uint8_t>(peak >> 8);
                answer(1, r, 8);
                after_raise();
            }
        }
        if (cd.cd_muted) std::memset(s_cdda, 0, sizeof s_cdda);
        apply_volume(frames, 588);
        audio_push(frames, 588);
        cd.cdda_sectors_played += 1;
        trace('a', 0, static_cast<uint32_t>(lba), static_cast<uint8_t>(cd.cdda_track));
        cd.cdda_delay += static_cast<int32_t>(kSectorCycles);
        cd.cdda_lba += 1;

        const int tc = iso ? iso_track_count(iso) : 0;
        // A track ends where the next one's pregap begins, the last one at the end of the image; 0
        // means no known end.
        const int32_t boundary = cd.cdda_track < tc ? iso_track_pregap_lba(iso, cd.cdda_track + 1)
                                                    : (iso ? iso_sector_count(iso) : 0);
        if (boundary != 0 && cd.cdda_lba >= boundary) {
            if (!(cd.mode_reg & 0x02) && cd.cdda_track < tc && iso_track_is_audio(iso, cd.cdda_track + 1)) {
                cd.cdda_track += 1;
            } else {
                cd.cdda_playing = 0;
                cd.cdda_track = 0;
                cd.cdda_delay = 0;
                // The play bit must go before the delivery below, because that response copies
                // stat_reg.
                cd.stat_reg &= 0x7F;
                cd.cdda_data_end_pending = 1;
                deliver_cdda_data_end();
            }
        }
    }
    // Lateness beyond 16 sectors is dropped instead of being caught up in later calls.
    if (cd.cdda_playing && cd.cdda_delay <= 0) cd.cdda_delay = static_cast<int32_t>(kSectorCycles);
}

} // namespace cdrom_detail

extern "C" void cdrom_set_audio_tap(cdrom_audio_tap_fn fn) { cdrom_detail::s_tap = fn; }
