// Frame interpolation (captures of the scaled target blended across the next guest interval at
// the target rate) and the hold-last picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/timing/host_time.h"
#include "diagnostics/rings.h"
#include "host/sdl3/adapter.h"
#include "platform/env.h"
#include "renderers/gl/gl_internal.h"

using namespace sdl3;

namespace psxgl {

// Spreads guest frames over a higher rate of window presents and keeps a copy of the last picture
// to show again. A present path hands its framebuffer to interp_capture, which stores it in one of
// two textures; interp_present_source_interval then draws blends of the two at the times the
// schedule gives and blocks until the interval ends. Separately, the hold functions copy either
// the window or a framebuffer into one texture, and s_hold_kind says which, because the two differ
// in row order. This is plain static state without locks, and the GL context must be current on
// the calling thread.
int s_hold_kind = 0;

namespace {

int s_interp_enabled = 0, s_interp_suspended = 0, s_interp_blend_mode = 0, s_interp_diag = 0;
double s_interp_host_hz = 0, s_interp_target_hz = 0, s_interp_source_hz = 0;
// s_interp_valid is the number of usable captures, 0 to 2; s_interp_prev and s_interp_cur index
// the older and the newer texture. With one capture both indexes name the same texture.
int s_interp_w = 0, s_interp_h = 0, s_interp_cur = 0, s_interp_prev = 0, s_interp_valid = 0;
int s_interp_linear = 0, s_interp_force_4_3 = 0, s_interp_source_path = -1;
FrameInterpolationSchedule s_interp_schedule{};
uint64_t s_interp_captures = 0, s_interp_swaps = 0;
uint64_t s_cad_t = 0, s_cad_caps = 0, s_cad_swaps = 0;
int s_cad_started = 0;

// One texture serves both kinds of held picture. Kind 1 is a window copy whose row 0 is the
// bottom, kind 2 a framebuffer copy whose row 0 is the top.
GLuint s_hold_tex = 0, s_hold_fbo = 0;
int s_hold_tw = 0, s_hold_th = 0, s_hold_force_4_3 = 0, s_hold_linear = 0;

// The address of this function also serves as an identity: wait_until compares s_clock.now with it
// to tell the real clock from a replacement.
uint64_t host_now() { return psx_host_perf_counter(); }
uint64_t host_freq() { return psx_host_perf_frequency(); }
const GlClock kHostClock{host_now, host_freq, psx_host_sleep_ms};
GlClock s_clock = kHostClock;

// Reallocates the storage only when the size changes. That discards the held picture, so callers
// write a new one straight afterwards.
void hold_ensure_tex(int w, int h)
{
    w = w < 1 ? 1 : w;
    h = h < 1 ? 1 : h;
    if (!s_hold_tex) {
        glGenTextures(1, &s_hold_tex);
        glGenFramebuffers(1, &s_hold_fbo);
        // A zero size cannot equal the clamped request, so new names always go on to the
        // allocation below.
        s_hold_tw = s_hold_th = 0;
    }
    if (w == s_hold_tw && h == s_hold_th) return;
    glBindTexture(GL_TEXTURE_2D, s_hold_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, s_hold_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_tex, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_tw = w;
    s_hold_th = h;
}

// Returns at once if t has passed. Otherwise it sleeps one millisecond less than the time left,
// since a sleep can overrun. With a 1,000,000 Hz clock and 16,500 ticks left, ms is 16 and the
// sleep is 15 ms.
void wait_until(uint64_t t)
{
    const uint64_t f = s_clock.frequency();
    for (;;) {
        const uint64_t now = s_clock.now();
        if (now >= t) return;
        const uint64_t ms = f ? (t - now) * 1000 / f : 0;
        if (ms > 1) s_clock.sleep_ms(ms - 1);
        else if (s_clock.now == host_now) continue;  // the last millisecond spins
        else s_clock.sleep_ms(1);
    }
}

// The new storage has undefined contents, so s_interp_valid must be 0 until a capture fills one of
// the textures.
void alloc_capture(int w, int h)
{
    for (GLuint t : s_interp_tex) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

// The struct is copied, so the caller need not keep it. Null goes back to the host clock.
void gl_interp_set_clock(const GlClock* clock) { s_clock = clock ? *clock : kHostClock; }

void interp_create_textures()
{
    for (GLuint& t : s_interp_tex) t = make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
}

void interp_reset()
{
    // Together with the zero size, this makes the next interp_capture start over, so a picture
    // from before the reset is not blended with one from after it.
    s_interp_valid = 0;
    s_interp_w = s_interp_h = 0;
    s_interp_source_path = -1;
    frame_interpolation_schedule_reset(&s_interp_schedule);
}

int interp_active() { return s_ctx && s_interp_enabled && !s_interp_suspended ? 1 : 0; }

void interp_shutdown_reset()
{
    interp_reset();
    // The names are dropped here without being deleted, so freeing the textures, or ending their
    // context, is up to the caller.
    s_interp_tex[0] = s_interp_tex[1] = 0;
    s_cad_started = 0;
}

// Takes the rectangle in native pixels and copies it at s_scale times that size. A result of 0
// means nothing was stored, and the present paths then draw directly.
int interp_capture(GLuint fbo, int x, int y, int width, int height, int linear, int force_4_3, int source_path)
{
    if (width <= 0 || height <= 0 || !fbo || !interp_active()) return 0;
    const int S = s_scale, w = width * S, h = height * S;
    // Pictures that differ in size, source path or aspect cannot be blended, so the sequence
    // starts again at texture 0.
    if (w != s_interp_w || h != s_interp_h || source_path != s_interp_source_path || force_4_3 != s_interp_force_4_3) {
        s_interp_valid = 0;
        s_interp_w = w;
        s_interp_h = h;
        s_interp_cur = s_interp_prev = 0;
        alloc_capture(w, h);
    }
    // Chooses the texture to overwrite: 0 first, then the other one, then the older of the two.
    // From a fresh start the targets run 0, 1, 0, 1, and after the third capture prev is 1 and cur
    // is 0.
    const int target = s_interp_valid == 0 ? 0 : s_interp_valid == 1 ? 1 - s_interp_cur : s_interp_prev;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindTexture(GL_TEXTURE_2D, s_interp_tex[target]);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x * S, y * S, w, h);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (s_interp_valid >= 1) {
        // prev must take the old cur before cur moves to target below, or both would name the new
        // picture.
        s_interp_prev = s_interp_cur;
        s_interp_valid = 2;
    } else {
        s_interp_prev = target;
        s_interp_valid = 1;
    }
    s_interp_cur = target;
    s_interp_linear = linear;
    s_interp_force_4_3 = force_4_3;
    s_interp_source_path = source_path;
    ++s_interp_captures;
    return 1;
}

void interp_present_source_interval()
{
    const uint64_t f = s_clock.frequency();
    // If the schedule cannot begin, this returns without a present and without waiting.
    if (!frame_interpolation_schedule_begin(&s_interp_schedule, s_clock.now(), f, s_interp_source_hz,
                                            s_interp_target_hz))
        return;
    uint64_t t = 0;
    float a = 0.0f;
    while (frame_interpolation_schedule_next(&s_interp_schedule, s_clock.now(), &t, &a)) {
        wait_until(t);
        latency_ring_mark(2);
        // When this check fails the slot is still waited for, but nothing is drawn or swapped, so
        // the pacing holds.
        if (interp_active() && s_interp_valid >= 1) {
            int W = 0, H = 0;
            window_size(&W, &H);
            const Box pic = letterbox(W, H, s_interp_force_4_3);
            clear_window(W, H, pic);
            present_bezel(W, H, pic);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(pic.x, pic.y, pic.w, pic.h);
            glUseProgram(s_interp_prog);
            // Filtering belongs to the texture and not to the unit, so it is set on both captures
            // to follow the latest setting.
            const GLint filt = s_interp_linear ? GL_LINEAR : GL_NEAREST;
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, s_interp_tex[s_interp_prev]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filt);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filt);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, s_interp_tex[s_interp_cur]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filt);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filt);
            uni1i(s_il.prev, 0);
            uni1i(s_il.curr, 1);
            uni1f(s_il.alpha, a);
            uni1i(s_il.blend_mode, s_interp_blend_mode);
            // The capture's row 0 is the top of the picture, as the vertex stage samples it.
            if (s_il.uv_rect >= 0) glUniform4f(s_il.uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
            const bool scan = s_scanline_on && s_interp_h > 0;
            uni1i(s_il.scanline, scan ? 1 : 0);
            if (scan) {
                uni1f(s_il.scanline_strength, s_scanline_strength);
                uni1f(s_il.scanline_lines, (float)s_interp_h);
                uni1f(s_il.scanline_scale, (float)pic.h / (float)s_interp_h);
            }
            glBindVertexArray(s_present_vao);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glBindVertexArray(0);
            // Unit 1 is still active here. Ending on unit 0 matters to code that binds a texture
            // without choosing a unit, such as hold_capture_drawable.
            glBindTexture(GL_TEXTURE_2D, 0);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, 0);
            glUseProgram(0);
            pres_record(4, 0, 0, s_interp_w, s_interp_h, pic.x, pic.y, pic.w, pic.h);
            gl_swap_with_osd();
            ++s_interp_swaps;
        }
        latency_ring_mark(3);
    }
    // Waits out what is left after the last present, which holds the caller to the source rate.
    wait_until(frame_interpolation_schedule_end(&s_interp_schedule));
    const uint64_t now = s_clock.now();
    if (!s_cad_started) {
        s_cad_started = 1;
        s_cad_t = now;
        s_cad_caps = s_interp_captures;
        s_cad_swaps = s_interp_swaps;
    } else if (s_interp_diag && f && now - s_cad_t >= 5 * f) {
        const double secs = (double)(now - s_cad_t) / (double)f;
        std::printf("psxvarnok: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
                    (double)(s_interp_captures - s_cad_caps) / secs, (double)(s_interp_swaps - s_cad_swaps) / secs);
        std::fflush(stdout);
        s_cad_t = now;
        s_cad_caps = s_interp_captures;
        s_cad_swaps = s_interp_swaps;
    }
}

// Must run after the picture is drawn and before the swap, which leaves the back buffer undefined.
// Called ahead of gl_swap_with_osd, it also keeps the on-screen images out of the copy.
void hold_capture_drawable()
{
    if (!s_ctx || !s_win) return;
    int W = 0, H = 0;
    window_size(&W, &H);
    if (W <= 0 || H <= 0) return;
    hold_ensure_tex(W, H);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glBindTexture(GL_TEXTURE_2D, s_hold_tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, W, H);
    glBindTexture(GL_TEXTURE_2D, 0);
    s_hold_kind = 1;
    s_hold_force_4_3 = 0;
    s_hold_linear = 0;
}

// Keeps the source picture itself, for the case where the window shows blends. Aspect and filter
// are stored with it because the layout is done later, in gl_renderer_present_hold_last.
void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int linear)
{
    if (w <= 0 || h <= 0 || !fbo || !s_ctx) return;
    const int S = s_scale > 1 ? s_scale : 1;
    hold_ensure_tex(w * S, h * S);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
    glBlitFramebuffer(x * S, y * S, (x + w) * S, (y + h) * S, 0, 0, w * S, h * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_kind = 2;
    s_hold_force_4_3 = force_4_3;
    s_hold_linear = linear;
}

void hold_forget()
{
    // With a live context the texture stays for reuse and only its picture is given up. Without
    // one the names are void, and zeroing them makes hold_ensure_tex create new ones.
    s_hold_kind = 0;
    if (!s_ctx) {
        s_hold_tex = s_hold_fbo = 0;
        s_hold_tw = s_hold_th = 0;
    }
}

}  // namespace psxgl

using namespace psxgl;

extern "C" void gl_renderer_set_interpolation(int enable, double host_hz, double target_fps, double source_fps,
                                              int blend_mode)
{
    const char* d = psx_env_get("PSX_GL_INTERP_DIAG");
    s_interp_diag = d && *d && std::strcmp(d, "0") != 0;
    // A positive target_fps wins over the host rate, and the result is raised to the source rate
    // if lower. With target_fps 0, a 50 Hz host and a 60 fps source, the target is 60.
    double target = target_fps > 0 ? target_fps : host_hz;
    if (source_fps > target) target = source_fps;
    const int en = enable && target <= 1000.0 && source_fps >= 1.0 && source_fps <= 1000.0;
    const double src = en ? source_fps : 0.0, tgt = en ? target : 0.0;
    // Repeating the same settings, or changing only the blend mode, keeps the captures and the
    // schedule.
    if (en != s_interp_enabled || src != s_interp_source_hz || tgt != s_interp_target_hz) interp_reset();
    s_interp_enabled = en;
    s_interp_host_hz = host_hz;
    s_interp_target_hz = tgt;
    s_interp_source_hz = src;
    s_interp_blend_mode = blend_mode == 1 ? 1 : 0;
    if (en)
        std::printf("psxvarnok: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the "
                    "render thread (%s blend; no motion vectors)\n",
                    target, source_fps, s_interp_blend_mode ? "change-adaptive" : "linear");
    else
        std::printf("psxvarnok: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
}

extern "C" void gl_renderer_set_interpolation_suspended(int suspended)
{
    const int s = suspended != 0;
    if (s != s_interp_suspended) interp_reset();
    s_interp_suspended = s;
}

extern "C" int gl_renderer_interpolation_owns_cadence(void) { return interp_active(); }

extern "C" void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* valid, double* host_hz,
                                               double* target_hz, uint64_t* swaps)
{
    if (enabled) *enabled = s_interp_enabled;
    if (suspended) *suspended = s_interp_suspended;
    if (valid) *valid = s_interp_valid;
    if (host_hz) *host_hz = s_interp_host_hz;
    if (target_hz) *target_hz = s_interp_target_hz;
    if (swaps) *swaps = s_interp_swaps;
}

// Returns 0 without drawing or swapping when there is no held picture or no usable window, and 1
// after a swap.
extern "C" int gl_renderer_present_hold_last(void)
{
    if (!s_ctx || !s_win || !s_hold_kind || !s_hold_tex) return 0;
    int W = 0, H = 0;
    window_size(&W, &H);
    if (W <= 0 || H <= 0) return 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (s_hold_kind == 1) {
        Box b{0, 0, W, H};
        // Fits the old window copy into the present window without distortion; equal shapes fill
        // it. An 800x600 copy in a 1920x1080 window gives w = 800 * 1080 / 600 = 1440 and x = 240.
        // The 64-bit products avoid overflow.
        if ((long long)s_hold_tw * H == (long long)s_hold_th * W) {
        } else if ((long long)s_hold_tw * H < (long long)s_hold_th * W) {
            const int w = (int)((long long)s_hold_tw * H / s_hold_th);
            b.w = w > 1 ? w : 1;
            b.x = (W - b.w) / 2;
        } else {
            const int h = (int)((long long)s_hold_th * W / s_hold_tw);
            b.h = h > 1 ? h : 1;
            b.y = (H - b.h) / 2;
        }
        present_target_quad(s_hold_tex, s_hold_tw, s_hold_th, 0, 0, s_hold_tw, s_hold_th, 0, b, 0);
    } else {
        const Box pic = letterbox(W, H, s_hold_force_4_3);
        present_target_quad(s_hold_tex, s_hold_tw, s_hold_th, 0, 0, s_hold_tw, s_hold_th, s_hold_linear, pic, 1);
        // Turns the held picture into a window copy, so later calls take the kind 1 branch. It
        // must follow the draw, because it overwrites the texture just sampled.
        hold_capture_drawable();
    }
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    ++s_probe_swap;
    return 1;
}
