// Adaptive-rate resampler: the Blackman-windowed sinc table, the float ring with its
// drop-oldest overflow rule, and the pull with its fill-level drift controller.
#include "host/frontend/audio/resampler.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Rings beyond this many frames are refused as an allocation failure (no configuration of the
// front end comes near it; it keeps the size arithmetic far from overflow).
constexpr double kMaxRingFrames = 1 << 28;

// The bounds are tested low first, so lo must not exceed hi. A NaN fails both tests and comes back
// unchanged.
double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Builds one filter row per fractional read position p / phases. Tap j sits x input frames from
// the output instant: with 32 taps (half 16) and p = 0, x runs from -15 to 16. rab_pull relies on
// this layout when it lines row entry 0 up with the frame half - 1 before the read position.
void build_table(float* table, int32_t phases, int32_t taps, int32_t half, double fc)
{
    for (int32_t p = 0; p < phases; ++p) {
        float* row = table + static_cast<size_t>(p) * static_cast<size_t>(taps);
        double sum = 0.0;
        for (int32_t j = 0; j < taps; ++j) {
            const double x = static_cast<double>(j - half + 1) - static_cast<double>(p) / phases;
            const double r = x / half;
            double w = 0.0;
            // Outside the window's span the weight stays 0. At p = 0 the last tap has r = 1 and so
            // contributes nothing.
            if (std::fabs(r) < 1.0) w = 0.42 - 0.5 * std::cos(kPi * (r + 1.0)) + 0.08 * std::cos(2.0 * kPi * (r + 1.0));
            const double a = kPi * x * fc;
            // sin(a) / a is 0 / 0 at the centre tap, so its limit of 1 is used there.
            const double s = std::fabs(x * fc) < 1e-9 ? 1.0 : std::sin(a) / a;
            const double c = w * s * fc;
            row[j] = static_cast<float>(c);
            sum += c;
        }
        if (sum > 1e-12) {
            // Each row is scaled to sum to 1. Otherwise the gain would differ slightly from phase
            // to phase and modulate a steady signal as the phase moves.
            const float norm = static_cast<float>(1.0 / sum);
            for (int32_t j = 0; j < taps; ++j) row[j] *= norm;
        }
    }
}

// The oldest ring index the next output frame's filter reads.
inline int64_t oldest_tap(const RabState* st)
{
    return static_cast<int64_t>(std::floor(st->read_pos)) - st->half_taps + 1;
}

inline int16_t to_pcm(double v)
{
    // Full scale is asymmetric: 1.0 becomes 32768 and is clamped to 32767. The clamp must come
    // before the rounding, because the sinc can overshoot the input's peaks and the narrowing cast
    // would wrap.
    v = clampd(v * 32768.0, -32768.0, 32767.0);
    return static_cast<int16_t>(std::lrint(v));
}

}  // namespace

extern "C" {

// With these values the proportional term alone reaches the limit at a 25 % fill error (0.02 *
// 0.25 = 0.005), which is 45 ms away from the 180 ms target. With ki at 0 the integrator stays at
// zero.
void rab_config_defaults(RabConfig* cfg)
{
    if (!cfg) return;
    cfg->channels = 2;
    cfg->input_rate = 48000.0;
    cfg->output_rate = 48000.0;
    cfg->taps = 32;
    cfg->phases = 512;
    cfg->target_latency_ms = 180.0;
    cfg->max_latency_ms = 280.0;
    cfg->kp = 0.02;
    cfg->ki = 0.0;
    cfg->limit = 0.005;
    cfg->filter_ms = 75.0;
    cfg->slew_pct_per_s = 0.75;
    cfg->dead_band_ms = 1.0;
}

// Codes 1 to 5 return before the state is touched; from the memset on, the old contents are gone.
// A state that already owns buffers must go through rab_free first, or its pointers are lost.
// After a failure both pointers are null, so push and pull still accept the state.
int rab_init(RabState* st, const RabConfig* cfg)
{
    if (!st || !cfg) return 1;
    if (cfg->channels != 1 && cfg->channels != 2) return 2;
    if (cfg->taps < 4 || (cfg->taps & 1)) return 3;
    if (cfg->phases < 16) return 4;
    // The negated comparisons also refuse NaN rates, which a plain <= 0 test would let through.
    if (!(cfg->input_rate > 0.0) || !(cfg->output_rate > 0.0)) return 5;

    std::memset(static_cast<void*>(st), 0, sizeof *st);
    st->cfg = *cfg;
    st->half_taps = cfg->taps / 2;

    const double table_len = static_cast<double>(cfg->phases) * cfg->taps;
    if (table_len > kMaxRingFrames) return 6;
    st->table = new (std::nothrow) float[static_cast<size_t>(table_len)];
    if (!st->table) return 6;

    // The ring holds at least 40 ms more than the target, even if max_latency_ms is set lower. The
    // defaults take the 280 ms branch: 13440 frames at 48000 Hz, plus 32 taps and 2 spare, gives
    // 13474.
    const double lat = cfg->target_latency_ms + 40.0 > cfg->max_latency_ms ? cfg->target_latency_ms + 40.0
                                                                           : cfg->max_latency_ms;
    const double frames = std::trunc(lat * cfg->input_rate / 1000.0) + cfg->taps + 2;
    // The first test catches NaN as well as oversize, the second a negative latency. Both must
    // precede the integer cast.
    if (!(frames <= kMaxRingFrames) || frames < cfg->taps + 2) {
        delete[] st->table;
        st->table = nullptr;
        return 7;
    }
    st->capacity = static_cast<int64_t>(frames);
    const size_t samples = static_cast<size_t>(st->capacity) * static_cast<size_t>(cfg->channels);
    st->ring = new (std::nothrow) float[samples]();
    if (!st->ring) {
        delete[] st->table;
        st->table = nullptr;
        st->capacity = 0;
        return 7;
    }

    // The cutoff is a fraction of the input's Nyquist frequency. When the output rate is lower it
    // shrinks with the ratio to keep aliasing out: 48000 to 44100 gives 0.92 * 0.91875, about
    // 0.845.
    const double fc = cfg->output_rate < cfg->input_rate ? 0.92 * cfg->output_rate / cfg->input_rate : 0.92;
    build_table(st->table, cfg->phases, cfg->taps, st->half_taps, fc);
    // Puts the first filter's oldest tap at ring index 0, so no read goes before the first frame
    // pushed.
    st->read_pos = st->half_taps - 1;
    st->step = cfg->input_rate / cfg->output_rate;
    return 0;
}

// Clearing the pointers makes a second call harmless and turns later pulls into silence, since
// rab_pull tests the ring.
void rab_free(RabState* st)
{
    if (!st) return;
    delete[] st->table;
    delete[] st->ring;
    st->table = nullptr;
    st->ring = nullptr;
}

double rab_fill_ms(const RabState* st)
{
    // The read position starts half_taps - 1 frames ahead of an empty ring, so the difference can
    // be negative and is reported as zero.
    const double fill = static_cast<double>(st->write_pos) - st->read_pos;
    return (fill > 0.0 ? fill : 0.0) * 1000.0 / st->cfg.input_rate;
}

// Reports the whole count even when old frames are dropped to make room, or when there is no ring;
// drops show up only in the overrun statistic.
int rab_push(RabState* st, const int16_t* frames, int count)
{
    if (!st->ring || count <= 0) return count > 0 ? count : 0;
    const int32_t ch = st->cfg.channels;
    const int64_t cap = st->capacity;
    constexpr float kScale = 1.0f / 32768.0f;
    for (int n = 0; n < count; ++n) {
        // A full ring drops its oldest frame, never one the next pull still reads: the slot
        // written next holds the frame capacity frames back.
        const int64_t w = static_cast<int64_t>(st->write_pos);
        // Moving by whole frames keeps the fractional phase. With capacity 13474 and a fresh read
        // position of 15, the frame with index 13474 would overwrite index 0, so the read position
        // moves to 16.
        while (w - oldest_tap(st) >= cap) {
            st->read_pos += 1.0;
            ++st->stats.overruns;
        }
        float* slot = st->ring + static_cast<size_t>(w % cap) * static_cast<size_t>(ch);
        const int16_t* in = frames + static_cast<size_t>(n) * static_cast<size_t>(ch);
        for (int32_t c = 0; c < ch; ++c) slot[c] = static_cast<float>(in[c]) * kScale;
        ++st->write_pos;
    }
    st->stats.frames_pushed += static_cast<uint64_t>(count);
    return count;
}

// Always fills count frames. Playback starts only once the fill has reached the target; after
// that, a shortage fades out and back in without waiting for the target again.
int rab_pull(RabState* st, int16_t* out, int count)
{
    if (count <= 0) return 0;
    const RabConfig& c = st->cfg;
    if (!st->ring) {
        std::memset(out, 0, static_cast<size_t>(count) * static_cast<size_t>(c.channels) * sizeof(int16_t));
        return count;
    }

    // Drift controller, once per request.
    const double fill_frames = static_cast<double>(st->write_pos) - st->read_pos;
    const double fill_ms = (fill_frames > 0.0 ? fill_frames : 0.0) * 1000.0 / c.input_rate;
    st->stats.fill_ms = fill_ms;
    if (!st->primed && fill_ms >= c.target_latency_ms) st->primed = 1;
    // Bounding the time step keeps one unusually small or large request from upsetting the
    // smoothing and the slew limit.
    const double dt = clampd(count * 1000.0 / c.output_rate, 0.1, 100.0);
    const double e = (c.target_latency_ms - c.dead_band_ms < fill_ms && fill_ms < c.target_latency_ms + c.dead_band_ms)
                         ? 0.0
                         : (fill_ms - c.target_latency_ms) / c.target_latency_ms;
    // First-order smoothing. A 512-frame request at 48000 Hz has dt of about 10.7 ms, so with
    // filter_ms at 75 about an eighth of the gap is closed.
    st->filtered_error += (e - st->filtered_error) * dt / (c.filter_ms + dt);
    const double u = c.kp * st->filtered_error + st->integrator;
    // The integrator moves only while the output is within the limit or the error is pulling it
    // back, so it cannot wind up during a long saturation.
    if ((-c.limit <= u && u <= c.limit) || (u > c.limit && st->filtered_error < 0.0) ||
        (u < -c.limit && st->filtered_error > 0.0))
        st->integrator = clampd(st->integrator + c.ki * (dt / 1000.0) * st->filtered_error, -c.limit, c.limit);
    const double want = clampd(u, -c.limit, c.limit);
    // At 0.75 % per second, going from 0 to the 0.005 limit takes two thirds of a second, which
    // keeps pitch changes gradual.
    const double max_move = c.slew_pct_per_s / 100.0 * dt / 1000.0;
    st->correction += clampd(want - st->correction, -max_move, max_move);
    // A ring that is too full gives a positive correction and a step above the nominal ratio, so
    // input is consumed faster and the fill falls.
    st->step = c.input_rate / c.output_rate * (1.0 + st->correction);
    st->stats.correction = st->correction;
    // Gain change per output frame for a 3 ms ramp, 144 frames at 48000 Hz.
    const double fade = 1.0 / (c.output_rate * 0.003);

    const int32_t taps = c.taps, h = st->half_taps, ch = c.channels;
    const int64_t cap = st->capacity;
    const int64_t written = static_cast<int64_t>(st->write_pos);
    for (int n = 0; n < count; ++n) {
        const int64_t i = static_cast<int64_t>(std::floor(st->read_pos));
        // The filter covers indices i - h + 1 to i + h, so the newest must already be written and
        // the oldest must not be negative.
        if (st->primed && i + h < written && i - h >= -1) {
            // Picks the row by truncation: read position 100.75 with 512 phases gives row 384.
            int32_t phase = static_cast<int32_t>(c.phases * (st->read_pos - static_cast<double>(i)));
            if (phase > c.phases - 1) phase = c.phases - 1;
            const float* t = st->table + static_cast<size_t>(phase) * static_cast<size_t>(taps);
            const int64_t base = (i - h + 1) % cap;
            // Splits the filter where the ring wraps. With capacity 13474 and base 13460, 14 taps
            // read to the end and the other 18 continue from slot 0.
            const int32_t first = static_cast<int32_t>(cap - base < taps ? cap - base : taps);
            if (ch == 2) {
                float l = 0.0f, r = 0.0f;
                const float* s = st->ring + 2 * base;
                for (int32_t k = 0; k < first; ++k) {
                    l += t[k] * s[2 * k];
                    r += t[k] * s[2 * k + 1];
                }
                for (int32_t k = first; k < taps; ++k) {
                    l += t[k] * st->ring[2 * (k - first)];
                    r += t[k] * st->ring[2 * (k - first) + 1];
                }
                st->last[0] = l;
                st->last[1] = r;
            } else {
                float m = 0.0f;
                const float* s = st->ring + base;
                for (int32_t k = 0; k < first; ++k) m += t[k] * s[k];
                for (int32_t k = first; k < taps; ++k) m += t[k] * st->ring[k - first];
                st->last[0] = m;
            }
            st->read_pos += st->step;
            st->gain = st->gain + fade > 1.0 ? 1.0 : st->gain + fade;
        } else {
            // The last sample is held while the gain falls, avoiding a click. The read position
            // stays put, so playback resumes where it stopped.
            st->gain = st->gain - fade < 0.0 ? 0.0 : st->gain - fade;
            if (st->primed && i + h >= written) ++st->stats.underruns;
        }
        int16_t* o = out + static_cast<size_t>(n) * static_cast<size_t>(ch);
        for (int32_t k = 0; k < ch; ++k) o[k] = to_pcm(static_cast<double>(st->last[k]) * st->gain);
    }
    st->stats.frames_pulled += static_cast<uint64_t>(count);
    return count;
}

void rab_get_stats(const RabState* st, RabStats* out)
{
    if (st && out) *out = st->stats;
}

}  // extern "C"
