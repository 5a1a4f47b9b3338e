// Shadow mixer: the voices mixed again in single-precision floating point with Catmull-Rom
// interpolation, from what the canonical mixer recorded per frame and voice. A verifier follows
// the level envelopes of both mixes; the shadow mix replaces the output only after it has
// proved to follow the canonical one, and hands back with a message when it stops agreeing.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "devices/spu/spu_internal.h"
#include "platform/env.h"
#include "devices/spu/spu_diag.h"

namespace spu_detail {
namespace {

// One window is 1024 points of 64 frames, so a verdict takes 65536 frames. kLagSkip must stay at
// or above the largest lag evaluate() tries (54), or side_corr would index shadow[] below zero.
constexpr uint32_t kPoints = 1024, kSamplesPerPoint = 64, kLagSkip = 56;

struct Point {
    float l, r;
};

// Cleared with memset, so it has to stay a plain struct. The followers run per frame, canon[] and
// shadow[] collect their values, and everything from fails onwards is touched only when a window
// is full.
struct ShadowVerifier {
    float env_cl, env_cr, env_sl, env_sr;
    Point canon[kPoints];
    Point shadow[kPoints];
    uint32_t points, samples;
    uint32_t fails;
    float gain;
    uint8_t calibrated;
    float ratios[3];
    uint32_t attempts;
    uint8_t engaged;
    uint32_t required_streak, streak;
    uint64_t degrades;
    char pending[160];
    float last_corr, last_ratio;
    uint8_t uncorrelated;
};

int s_enabled = -1; // -1 undecided, 0 off, 1 on
int s_cfg = 0;
ShadowFrameTap s_tap[kMaxRenderChunk];
int s_tap_count = 0;
float s_shadow_l[kMaxRenderChunk], s_shadow_r[kMaxRenderChunk];
ShadowVerifier s_ver;
SpuShadowInfo s_info;

void shadow_verifier_init(ShadowVerifier* v) {
    std::memset(v, 0, sizeof *v);
    v->gain = 1.0f;
    v->required_streak = 1;
}

// Mean of both sides of a series.
double series_mean(const Point* p, double& ml, double& mr) {
    ml = mr = 0.0;
    for (uint32_t i = 0; i < kPoints; ++i) {
        ml += p[i].l;
        mr += p[i].r;
    }
    ml /= kPoints;
    mr /= kPoints;
    return (ml + mr) * 0.5;
}

// Pearson correlation of canon[kLagSkip..] with shadow[kLagSkip - lag..] on one side; false
// when either side is flat.
bool side_corr(const ShadowVerifier& v, uint32_t lag, bool right, double& out) {
    const uint32_t n = kPoints - kLagSkip;
    double ma = 0, mb = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Point& a = v.canon[kLagSkip + i];
        const Point& b = v.shadow[kLagSkip - lag + i];
        ma += right ? a.r : a.l;
        mb += right ? b.r : b.l;
    }
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Point& a = v.canon[kLagSkip + i];
        const Point& b = v.shadow[kLagSkip - lag + i];
        const double da = (right ? a.r : a.l) - ma, db = (right ? b.r : b.l) - mb;
        sab += da * db;
        saa += da * da;
        sbb += db * db;
    }
    if (saa <= 1e-12 || sbb <= 1e-12) return false;
    out = sab / std::sqrt(saa * sbb);
    return true;
}

// Both ends count as inside.
inline bool within(float x, float lo, float hi) { return x >= lo && x <= hi; }

// Judges one full window: 0 means no verdict (too quiet, or used for calibration), 1 agreement, 2
// disagreement.
int evaluate(ShadowVerifier& v) {
    double cl, cr, sl, sr;
    const double c = series_mean(v.canon, cl, cr);
    // Near silence says nothing about agreement, so streak and fails keep their values. This also
    // keeps the division by c below away from zero.
    if (c < 0.002) return 0;
    const double sm = series_mean(v.shadow, sl, sr);
    const float ratio = static_cast<float>(sm / c);
    double dev = 0;
    for (uint32_t i = 0; i < kPoints; ++i) {
        const double a = v.canon[i].l - cl, b = v.canon[i].r - cr;
        dev += a * a + b * b;
    }
    double corr = 0;
    // A level envelope that hardly moves has no usable correlation; it counts as a full match and
    // the level ratio alone decides.
    if (dev / kPoints <= 1e-10) {
        corr = 1;
    } else {
        bool any = false;
        // Lags are in points, so 54 is 3456 frames. Only a shadow series running ahead of the
        // canonical one is tried, and the best score wins.
        for (uint32_t lag = 0; lag <= 54; lag += 2) {
            double sum = 0, x;
            int sides = 0;
            if (side_corr(v, lag, false, x)) sum += x, ++sides;
            if (side_corr(v, lag, true, x)) sum += x, ++sides;
            // A side that is flat drops out, so a signal on one side only is scored on that side
            // alone.
            if (!sides) continue;
            const double score = sum / sides;
            if (!any || score > corr) corr = score;
            any = true;
        }
        if (!any) corr = 0;
    }
    v.last_corr = static_cast<float>(corr);
    v.last_ratio = ratio;

    // Calibration needs a good shape match with a level clearly off. It happens at most once, and
    // attempts ends at 6.
    if (!v.calibrated && corr >= 0.7 && within(ratio, 0.2f, 5.0f) && !within(ratio, 0.85f, 1.15f) && v.attempts <= 5) {
        // Attempts 3 to 5 overwrite slots 0 to 2, so from the third attempt on the array holds the
        // latest three ratios.
        v.ratios[v.attempts < 3 ? v.attempts : v.attempts - 3] = ratio;
        ++v.attempts;
        if (v.attempts >= 3) {
            const float m = (v.ratios[0] + v.ratios[1] + v.ratios[2]) / 3.0f;
            bool close = true;
            for (float r : v.ratios) close = close && std::fabs(r - m) <= 0.1f * m;
            if (close) {
                // The measured ratio already contains the present gain, so the gain is divided by
                // it: ratios 0.50, 0.52 and 0.48 have mean 0.50, all lie within 0.05 of it, and a
                // gain of 1 becomes 2.
                float g = v.gain / m;
                v.gain = g < 0.25f ? 0.25f : (g > 4.0f ? 4.0f : g);
                v.calibrated = 1;
                v.fails = 0;
            }
        }
        return 0;
    }
    const bool ok = within(ratio, 0.55f, 1.6f) && corr >= 0.5;
    // While engaged, a good window takes back one failure instead of clearing them all: bad, bad,
    // good, bad, bad counts 1, 2, 1, 2, 3 and disengages.
    if (v.engaged) {
        if (ok) {
            if (v.fails) --v.fails;
        } else if (++v.fails >= 3) {
            v.engaged = 0;
            std::snprintf(v.pending, sizeof v.pending,
                          "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", corr,
                          static_cast<double>(ratio));
            v.streak = 0;
            v.fails = 0;
            // Each loss of trust doubles the agreeing windows needed to engage again: 1, 2, 4, 8,
            // then 16 at most.
            v.required_streak = v.required_streak * 2 > 16 ? 16 : v.required_streak * 2;
            ++v.degrades;
        }
    } else if (ok) {
        if (++v.streak >= v.required_streak) {
            v.engaged = 1;
            v.fails = 0;
        }
    } else {
        // The streak has to be unbroken; windows that returned 0 above neither extend nor end it.
        v.streak = 0;
    }
    v.uncorrelated = corr < 0.5 && within(ratio, 0.55f, 1.6f);
    return ok ? 1 : 2;
}

// One-pole follower of the magnitude with a time constant of about 133 frames. Comparing levels
// instead of samples makes the verdict insensitive to small phase differences between the two
// interpolators.
inline void follow(float& f, float x) { f += (std::fabs(x) - f) * 0.0075f; }

// Takes one frame of both mixes at a scale of 1.0 and returns 0 until the frame that completes a
// window.
int shadow_verifier_judge(ShadowVerifier& v, float cl, float cr, float sl, float sr) {
    follow(v.env_cl, cl);
    follow(v.env_cr, cr);
    follow(v.env_sl, sl);
    follow(v.env_sr, sr);
    if (++v.samples < kSamplesPerPoint) return 0;
    v.samples = 0;
    v.canon[v.points] = Point{v.env_cl, v.env_cr};
    v.shadow[v.points] = Point{v.env_sl, v.env_sr};
    if (++v.points < kPoints) return 0;
    v.points = 0;
    return evaluate(v);
}

// Runs from p[1] at t = 0 to p[2] at t = 1; the outer points only shape the slopes. The result is
// scaled to 1.0 for full scale.
inline float catmull_rom(const int16_t p[4], float t) {
    const float p0 = p[0] * (1.0f / 32768.0f), p1 = p[1] * (1.0f / 32768.0f);
    const float p2 = p[2] * (1.0f / 32768.0f), p3 = p[3] * (1.0f / 32768.0f);
    const float a = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
    const float b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float c = -0.5f * p0 + 0.5f * p2;
    return ((a * t + b) * t + c) * t + p1;
}

// The limits are tested before the cast because converting an out-of-range float to an integer is
// undefined.
inline int16_t to_pcm(float x) {
    const float v = x * 32768.0f;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(v);
}

} // namespace

// The mixer fills this buffer, then sets the count, then calls shadow_process; the contents belong
// to the current chunk only.
ShadowFrameTap* shadow_tap_buffer() { return s_tap; }
void shadow_tap_set_count(int n) { s_tap_count = n; }

// Mixes and judges the whole chunk first and overwrites frames only afterwards, since the verifier
// needs the canonical samples.
void shadow_process(SpuFrame* frames, int count) {
    if (spu_shadow_enabled() != 1) return;
    const int n = count < s_tap_count ? count : s_tap_count;
    if (n <= 0) return;
    // Tapped volumes are halved, so their unity is 0x4000 (k14), while envelope levels and output
    // samples use 0x8000 (k15).
    constexpr float k14 = 1.0f / 16384.0f, k15 = 1.0f / 32768.0f;
    const bool was_engaged = s_ver.engaged;
    for (int i = 0; i < n; ++i) {
        const ShadowFrameTap& f = s_tap[i];
        float left = 0, right = 0;
        // A frame without the enable flag is still judged, as silence, so the followers decay
        // along with the canonical output.
        if (f.enabled) {
            for (const ShadowVoiceTap& t : f.voice) {
                if (!t.valid) continue;
                const float v = t.level * k15 * catmull_rom(t.p, t.frac);
                left += v * t.vol_l * k14;
                right += v * t.vol_r * k14;
            }
            left *= f.main_l * k14;
            right *= f.main_r * k14;
        }
        s_shadow_l[i] = s_ver.gain * left;
        s_shadow_r[i] = s_ver.gain * right;
        shadow_verifier_judge(s_ver, frames[i].left * k15, frames[i].right * k15, s_shadow_l[i], s_shadow_r[i]);
    }
    s_info.processed = 1;
    s_info.engaged = s_ver.engaged;
    s_info.degrade_count = s_ver.degrades;
    s_info.last_correlation = s_ver.last_corr;
    s_info.last_level_ratio = s_ver.last_ratio;
    s_info.gain = s_ver.gain;
    // Reports only the change from engaged to disengaged within this call; clearing the text marks
    // it as delivered.
    if (was_engaged && !s_ver.engaged && s_ver.pending[0]) {
        std::memcpy(s_info.last_message, s_ver.pending, sizeof s_info.last_message);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", s_ver.pending);
        s_ver.pending[0] = 0;
    }
    // The state after the last frame decides for the whole chunk, including frames mixed before a
    // verdict fell.
    if (!s_ver.engaged) return;
    for (int i = 0; i < n; ++i) {
        frames[i].left = to_pcm(s_shadow_l[i]);
        frames[i].right = to_pcm(s_shadow_r[i]);
    }
}

} // namespace spu_detail

using namespace spu_detail;

extern "C" {

void spu_shadow_set_enabled(int enabled) {
    s_cfg = enabled;
    // Forces the next spu_shadow_enabled() call to decide again, so the environment variable keeps
    // precedence over this setting.
    s_enabled = -1;
}

int spu_shadow_enabled(void) {
    if (s_enabled < 0) {
        const char* v = psx_env_get("PSX_AUDIO_SHADOW");
        // A variable that is present overrides s_cfg, even when empty, which means off. The test
        // of *v is needed because strchr would find the terminating zero.
        if (v)
            s_enabled = (*v && std::strchr("OTYoty1", *v)) ? 1 : 0;
        else
            s_enabled = s_cfg ? 1 : 0;
    }
    return s_enabled;
}

// Drops the window, calibration and engagement, so the canonical mix plays until a new window
// agrees.
void spu_shadow_reset(void) {
    shadow_verifier_init(&s_ver);
    std::memset(&s_info, 0, sizeof s_info);
    s_info.processed = static_cast<uint32_t>(spu_shadow_enabled());
    s_info.gain = 1.0f;
}

void spu_shadow_get_info(SpuShadowInfo* out) {
    if (out) *out = s_info;
}

} // extern "C"
