// Presentation: the VRAM, wide, CPU-frame and blank paths, letterboxing, bezel, the unchanged
// frame skip by dirty tiles, the on-screen images, screenshots and the swap.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/rings.h"
#include "host/frontend/frontend.h"
#include "host/sdl3/adapter.h"
#include "renderers/gl/gl_internal.h"
#include "state/state.h"

using namespace sdl3;

namespace psxgl {

// Puts a picture into the window, from VRAM, a wide target, a CPU buffer or plain black, and
// swaps. The usual course is to fit it into a box, draw it, save it for hold-last and end in
// gl_swap_with_osd, which adds the on-screen images and serves a screenshot request before the
// swap. The VRAM and wide paths first compare rectangle, window size and dirty tiles with the last
// present and return early if nothing changed; they can also hand the frame to the interpolation
// code. Settings that alter the look call invalidate_present_state, which keeps the next presents
// from being skipped.
int s_aspect_num = 4, s_aspect_den = 3, s_scanline_on = 0, s_fmv_filter_cfg = 0;
float s_scanline_strength = 0.5f;
GLuint s_bezel_tex = 0;
// The path is 0 for VRAM, 1 for wide, 2 for a CPU frame, 3 for blank and -1 for none. While the
// second counter is above 0 the unchanged-frame skip is off.
int s_last_present_path = -1, s_force_present_remaining = 0;
GLuint s_osd_tex = 0;
int s_osd_tw = 0, s_osd_th = 0;
uint64_t s_probe_skip = 0, s_probe_swap = 0;

namespace {

int s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;
int s_last_win_w = 0, s_last_win_h = 0;  // a new window size is never skipped

// Called once for each finished present, not for a skipped one, so the forced count measures
// pictures really shown.
void lower_force()
{
    if (s_force_present_remaining > 0) --s_force_present_remaining;
}

void record_path(int path, int x, int y, int w, int h)
{
    window_size(&s_last_win_w, &s_last_win_h);
    s_last_present_path = path;
    s_last_dx = x;
    s_last_dy = y;
    s_last_dw = w;
    s_last_dh = h;
}

// Reasons to present an unchanged frame: an on-screen image needs drawing, the present itself
// paces the program, or interpolation needs a capture for each guest frame.
bool present_demanded()
{
    return host_osd_needs_present() || psx_present_vsync_owns_cadence() || interp_active();
}

// Expects coordinates already clipped to 1024x512, with x1 and y1 exclusive. Each tile is 16x16
// pixels, one bit per column in a 64-bit row word. A tile that is only partly covered is cleared
// whole.
void clear_tiles(int x0, int y0, int x1, int y1)
{
    if (x1 <= x0 || y1 <= y0) return;
    const int b0 = x0 >> 4, b1 = (x1 - 1) >> 4;
    // For x0 = 0 and x1 = 320, b1 is 19 and the mask has its low 20 bits set. The full width of 64
    // tiles is a case of its own because shifting a 64-bit value by 64 is undefined.
    const uint64_t bits = (b1 - b0 == 63 ? ~0ull : ((1ull << (b1 - b0 + 1)) - 1)) << b0;
    for (int r = y0 >> 4; r <= ((y1 - 1) >> 4); ++r) s_present_dirty[r] &= ~bits;
}

bool tiles_dirty(int x0, int y0, int x1, int y1)
{
    if (x1 <= x0 || y1 <= y0) return false;
    const int b0 = x0 >> 4, b1 = (x1 - 1) >> 4;
    const uint64_t bits = (b1 - b0 == 63 ? ~0ull : ((1ull << (b1 - b0 + 1)) - 1)) << b0;
    for (int r = y0 >> 4; r <= ((y1 - 1) >> 4); ++r)
        if (s_present_dirty[r] & bits) return true;
    return false;
}

// Draws into whatever viewport the caller has set. Uniforms stay with the program between draws,
// so callers set the sharp and scanline values first, or those of the previous picture would still
// apply.
void draw_with_present_prog(GLuint tex, int linear, float u0, float v0, float u1, float v1)
{
    glUseProgram(s_present_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    uni1i(s_pl.tex, 0);
    if (s_pl.uv_rect >= 0) glUniform4f(s_pl.uv_rect, u0, v0, u1, v1);
    glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
}

void set_scanlines(GLint on, GLint strength, GLint lines, GLint scale, bool enable, float nlines, float nscale)
{
    uni1i(on, enable ? 1 : 0);
    // The other three uniforms may keep stale values here, as the flag just written turns
    // scanlines off.
    if (!enable) return;
    uni1f(strength, s_scanline_strength);
    uni1f(lines, nlines);
    uni1f(scale, nscale);
}

void gl_draw_osd_image(const uint32_t* pixels, int src_w, int src_h, int dst_w, int dst_h, int dst_x, int dst_y, int W,
                       int H)
{
    if (!pixels || src_w <= 0 || src_h <= 0 || dst_w <= 0 || dst_h <= 0 || !s_present_prog) return;
    glActiveTexture(GL_TEXTURE0);
    if (!s_osd_tex) s_osd_tex = make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, s_osd_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Storage is reused while the image size stays the same; a new size needs glTexImage2D, and
    // the remembered size must follow it.
    if (src_w == s_osd_tw && src_h == s_osd_th) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, src_w, src_h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, src_w, src_h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_osd_tw = src_w;
        s_osd_th = src_h;
    }
    int w = dst_w, h = dst_h;
    if (dst_x + w > W) w = W - dst_x;
    if (dst_y + h > H) h = H - dst_y;
    if (w <= 0 || h <= 0) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // dst_y counts down from the top, while GL viewports count up from the bottom. With H = 1080,
    // dst_y = 16 and h = 64 the viewport starts at 1000.
    glViewport(dst_x, H - dst_y - h, w, h);
    glUseProgram(s_present_prog);
    uni1i(s_pl.sharp, 0);
    uni1i(s_pl.scanline, 0);
    // The image's rows are top-down: row 0 at the top of the viewport.
    draw_with_present_prog(s_osd_tex, 0, 0.0f, 0.0f, 1.0f, 1.0f);
}

// Runs after the on-screen images are drawn, so they appear in the shot. Once a request is taken,
// every way out reports through present_shot_done, including a failed allocation.
void take_screenshot(int W, int H)
{
    char path[512];
    if (!present_shot_take(path, sizeof path)) return;
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc((size_t)W * (size_t)H * 3));
    uint8_t* row = static_cast<uint8_t*>(std::malloc((size_t)W * 3));
    if (!rgb || !row) {
        std::free(rgb);
        std::free(row);
        present_shot_done(0);
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // Rows of 3-byte pixels need not be a multiple of 4 bytes. At W = 853 a row is 2559 bytes, and
    // the default alignment would pad it to 2560 and run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const size_t stride = (size_t)W * 3;
    // GL returns the bottom row first, so rows are swapped end for end. With an odd H the middle
    // row stays in place.
    for (int y = 0; y < H / 2; ++y) {
        uint8_t* a = rgb + (size_t)y * stride;
        uint8_t* b = rgb + (size_t)(H - 1 - y) * stride;
        std::memcpy(row, a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, row, stride);
    }
    std::free(row);
    const int ok = present_shot_write(path, rgb, W, H);
    std::free(rgb);
    present_shot_done(ok);
}

}  // namespace

void window_size(int* W, int* H)
{
    *W = *H = 0;
    if (s_win) SDL_GetWindowSizeInPixels(s_win, W, H);
}

// Tries the full window width first and falls back to the full height if that is too tall. For 4:3
// in 1920x1080, h would be 1440, so w becomes 1080 * 4 / 3 = 1440 and x is 240.
Box letterbox(int W, int H, int force_4_3)
{
    const int num = force_4_3 ? 4 : s_aspect_num, den = force_4_3 ? 3 : s_aspect_den;
    int w = W, h = W * den / num;
    if (H < h) {
        w = H * num / den;
        h = H;
    }
    return Box{(W - w) / 2, (H - h) / 2, w, h};
}

void clear_window(int W, int H, Box pic)
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, W, H);
    // A picture that fills the window overwrites every pixel, so the clear is needed only when
    // there are bars.
    if (pic.x == 0 && pic.y == 0 && pic.w == W && pic.h == H) return;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Source values are in the units of tex_w and tex_h. Only their ratio counts, so native sizes such
// as 1024x512 also work for a target stored at s_scale times that size.
void present_target_quad(GLuint tex, int tex_w, int tex_h, int sx, int sy, int sw, int sh, int linear, Box dst,
                         int vram_oriented)
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(dst.x, dst.y, dst.w, dst.h);
    glUseProgram(s_present_prog);
    uni1i(s_pl.sharp, 0);
    // A window copy already contains its scanlines, so they are not drawn a second time for it.
    const bool scan = s_scanline_on && vram_oriented && tex_h > 0 && sh > 0 && dst.h > 0;
    set_scanlines(s_pl.scanline, s_pl.scanline_strength, s_pl.scanline_lines, s_pl.scanline_scale, scan,
                  (float)tex_h, sh > 0 ? (float)dst.h / (float)sh : 0.0f);
    // The edges move in by half a unit to keep linear filtering from pulling in neighbouring
    // pixels. For sx = 0, sw = 320 and tex_w = 1024, u runs from 0.5/1024 to 319.5/1024.
    const float u0 = ((float)sx + 0.5f) / (float)tex_w, u1 = ((float)(sx + sw) - 0.5f) / (float)tex_w;
    float ya = ((float)sy + 0.5f) / (float)tex_h, yb = ((float)(sy + sh) - 0.5f) / (float)tex_h;
    // Window copies have their bottom row first, so the vertical range is reversed to show them
    // upright.
    if (!vram_oriented) {
        const float t = ya;
        ya = yb;
        yb = t;
    }
    draw_with_present_prog(tex, linear, u0, ya, u1, yb);
}

// Covers the whole window, so it must be drawn before the picture, which then goes on top of its
// middle.
void present_bezel(int W, int H, Box pic)
{
    if (!s_bezel_tex) return;
    if (pic.x <= 0 && pic.y <= 0 && pic.w >= W && pic.h >= H) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, W, H);
    glUseProgram(s_present_prog);
    uni1i(s_pl.sharp, 0);
    uni1i(s_pl.scanline, 0);
    draw_with_present_prog(s_bezel_tex, 1, 0.0f, 0.0f, 1.0f, 1.0f);
}

void gl_swap_with_osd()
{
    int W = 0, H = 0;
    window_size(&W, &H);
    if (s_present_prog && s_ctx && W > 0 && H > 0) {
        // Small images grow in whole steps with the window height, from 1 to 8 times. At H = 1080
        // k is 2 and the margin d is 16.
        int k = H / 480;
        k = k < 1 ? 1 : k > 8 ? 8 : k;
        const int d = 8 * k;
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        if (host_osd_image(&px, &w, &h) && px) gl_draw_osd_image(px, w, h, k * w, k * h, d, d, W, H);
        // Cleared before each query, so a pointer from the previous image cannot be drawn again by
        // mistake.
        px = nullptr;
        if (host_osd_volume_image(&px, &w, &h) && px) {
            // Sits at the right edge, centred in height, and falls back to the margin if the
            // window is too small. With W = 1920, k = 2 and w = 100, x is 1920 - 16 - 200 = 1704.
            const int x = d + k * w < W ? W - d - k * w : d;
            const int y = k * h < H ? (H - k * h) / 2 : d;
            gl_draw_osd_image(px, w, h, k * w, k * h, x, y, W, H);
        }
        px = nullptr;
        if (psx_rewind_overlay_image(&px, &w, &h) && px) {
            // The strip scales with the window height unless that would make it less than 8 pixels
            // high. An image 64 high becomes 64 * 1080 / 480 = 144 in a 1080-line window.
            const int hh = (long long)h * H < 3840 ? h : (int)((long long)h * H / 480);
            const float slide = psx_rewind_slide();
            // The strip rises from the bottom edge. At slide 0.0 y equals H and the draw is
            // clipped away; at 0.5 a strip of 144 shows 72 lines; at 1.0 it is fully up.
            const int y = H - (int)((float)hh * slide + 0.5f);
            gl_draw_osd_image(px, w, h, W, hh, 0, y, W, H);
        }
        px = nullptr;
        // Drawn last, across the full window, so it lies over the other images.
        if (psx_savestate_menu_overlay_image(&px, &w, &h) && px) gl_draw_osd_image(px, w, h, W, H, 0, 0, W, H);
    }
    host_osd_present_done();
    // The back buffer must be read before the swap, after which its contents are undefined.
    if (W > 0 && H > 0) take_screenshot(W, H);
    if (s_win) SDL_GL_SwapWindow(s_win);
}

// Also drops the held picture and the captures, which still have the old look. Until another
// present stores a picture, gl_renderer_present_hold_last returns 0.
void invalidate_present_state()
{
    mark_all_tiles();
    s_last_present_path = -1;
    s_force_present_remaining = 8;
    hold_forget();
    interp_reset();
}

// Forgets texture names without deleting them, since they mean nothing in a new context. The zero
// OSD size makes the next image allocate its storage in full.
void present_reset_for_context()
{
    mark_all_tiles();
    s_last_present_path = -1;
    s_osd_tex = 0;
    s_osd_tw = s_osd_th = 0;
    s_bezel_tex = 0;
}

}  // namespace psxgl

using namespace psxgl;

extern "C" void gl_renderer_set_display_aspect(int num, int den)
{
    // One bad value discards both, so a half-valid ratio falls back to 4:3 as a whole.
    const int n = num > 0 && den > 0 ? num : 4, d = num > 0 && den > 0 ? den : 3;
    if (n != s_aspect_num || d != s_aspect_den) {
        s_aspect_num = n;
        s_aspect_den = d;
        invalidate_present_state();
    }
}

extern "C" int gl_renderer_set_scanlines(int on, float strength)
{
    const int o = on != 0;
    const float st = strength < 0.0f ? 0.0f : strength > 1.0f ? 1.0f : strength;
    if (o != s_scanline_on || st != s_scanline_strength) invalidate_present_state();
    s_scanline_on = o;
    s_scanline_strength = st;
    return o;
}

extern "C" int gl_renderer_get_scanlines(float* strength)
{
    if (strength) *strength = s_scanline_strength;
    return s_scanline_on;
}

extern "C" void gl_renderer_set_fmv_filter(int filter)
{
    // An out-of-range filter is ignored and the earlier choice stays.
    if (filter < 0 || filter > 3) return;
    if (filter != s_fmv_filter_cfg) invalidate_present_state();
    s_fmv_filter_cfg = filter;
}

extern "C" void gl_renderer_set_wide_fast(int on) { s_wide_fast = on != 0; }
extern "C" int gl_renderer_get_wide_fast(void) { return s_wide_fast; }

extern "C" int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height)
{
    // The old bezel goes first, whatever follows. A call that then returns 0 for lack of a usable
    // context therefore leaves no bezel, while empty input counts as a successful removal and
    // returns 1.
    if (s_bezel_tex && s_ctx) glDeleteTextures(1, &s_bezel_tex);
    s_bezel_tex = 0;
    invalidate_present_state();
    if (width <= 0 || height <= 0 || !rgba) return 1;
    if (!s_ctx || !s_raster_ok) return 0;
    s_bezel_tex = make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return 1;
}

extern "C" int gl_renderer_has_bezel(void) { return s_bezel_tex != 0; }

extern "C" void gl_renderer_present_vram(int x, int y, int width, int height, int linear, int force_4_3)
{
    if (!s_ctx || !s_raster_ok) return;
    // Pending draws and uploads must reach the scaled target before it is sampled or captured
    // below.
    flush_batches();
    flush_cpu_upload();
    // The clipped rectangle is for the tile tests alone; comparison and drawing use the values as
    // given. With x = 960 and width = 320, x1 is 1024 and columns 60 to 63 are tested.
    const int x0 = x > 0 ? x : 0, x1 = x + width < 1024 ? x + width : 1024;
    const int y0 = y > 0 ? y : 0, y1 = y + height < 512 ? y + height : 512;
    int W = 0, H = 0;
    window_size(&W, &H);
    // Every condition must hold for a skip. The window then keeps its picture, with no draw and no
    // swap.
    if (s_force_present_remaining <= 0 && s_last_present_path == 0 && x == s_last_dx && y == s_last_dy &&
        width == s_last_dw && height == s_last_dh && W == s_last_win_w && H == s_last_win_h &&
        !tiles_dirty(x0, y0, x1, y1) && !present_demanded()) {
        ++s_probe_skip;
        gl_perf_present_enter();
        return;
    }
    gl_perf_present_enter();
    const Box pic = letterbox(W, H, force_4_3);
    clear_window(W, H, pic);
    if (interp_capture(s_hr_fbo, x, y, width, height, linear, force_4_3, 0)) {
        // The window is about to show blends, so the unblended source is held instead of a window
        // copy.
        hold_capture_native_fbo(s_hr_fbo, x, y, width, height, force_4_3, linear);
        interp_present_source_interval();
        clear_tiles(x0, y0, x1, y1);
        lower_force();
        record_path(0, x, y, width, height);
        return;
    }
    present_bezel(W, H, pic);
    present_target_quad(s_hr_tex, 1024, 512, x, y, width, height, linear, pic, 1);
    pres_record(0, x, y, width, height, pic.x, pic.y, pic.w, pic.h);
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    ++s_probe_swap;
    // Cleared only once the picture is out, so that the next call can find the same rectangle
    // unchanged.
    clear_tiles(x0, y0, x1, y1);
    lower_force();
    record_path(0, x, y, width, height);
    coh_record(8, x, y, x + width - 1, y + height - 1);
}

extern "C" int gl_renderer_present_wide_fbo(int x, int y, int height, int linear)
{
    if (!s_ctx || !s_raster_ok || g_wide_w <= 0) return 0;
    // No wide target for this base means a result of 0 with nothing drawn, so the caller can
    // choose another path.
    const int slot = wide_slot_for_base(x);
    if (slot < 0) return 0;
    flush_batches();
    flush_cpu_upload();
    const int y0 = y > 0 ? y : 0, y1 = y + height < 512 ? y + height : 512;
    int W = 0, H = 0;
    window_size(&W, &H);
    if (s_force_present_remaining <= 0 && s_last_present_path == 1 && x == s_last_dx && y == s_last_dy &&
        s_last_dw == g_wide_w && height == s_last_dh && W == s_last_win_w && H == s_last_win_h &&
        !tiles_dirty(0, y0, 1024, y1) && !present_demanded()) {
        ++s_probe_skip;
        gl_perf_present_enter();
        return 1;
    }
    gl_perf_present_enter();
    const Box pic = letterbox(W, H, 0);
    const int S = s_scale;
    // Fills the middle of the wide target from the main one before it is shown. With g_wide_w =
    // 428 and g_wide_off = 54, 320 columns starting at x land in columns 54 to 373, and the side
    // strips are left alone.
    if (s_wide_fast && 2 * g_wide_off < g_wide_w) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_wide_fbo[slot]);
        glBlitFramebuffer(S * x, 0, S * (x + g_wide_w - 2 * g_wide_off), 512 * S, S * g_wide_off, 0,
                          S * (g_wide_w - g_wide_off), 512 * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    clear_window(W, H, pic);
    if (interp_capture(s_wide_fbo[slot], 0, y, g_wide_w, height, linear, 0, 1)) {
        hold_capture_native_fbo(s_wide_fbo[slot], 0, y, g_wide_w, height, 0, linear);
        interp_present_source_interval();
        clear_tiles(0, y0, 1024, y1);
        lower_force();
        record_path(1, x, y, g_wide_w, height);
        return 1;
    }
    present_target_quad(s_wide_tex[slot], g_wide_w, 512, 0, y, g_wide_w, height, linear, pic, 1);
    pres_record(1, 0, y, g_wide_w, height, pic.x, pic.y, pic.w, pic.h);
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    ++s_probe_swap;
    clear_tiles(0, y0, 1024, y1);
    lower_force();
    record_path(1, x, y, g_wide_w, height);
    coh_record(8, 0, y, g_wide_w - 1, y + height - 1);
    return 1;
}

extern "C" void gl_renderer_present(const uint32_t* pixels, int width, int height, int linear, int force_4_3,
                                    int active_width)
{
    if (!s_ctx) return;
    // Captures from the VRAM or wide paths must not be blended with frames that come after this
    // one.
    interp_reset();
    int W = 0, H = 0;
    window_size(&W, &H);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Box pic = letterbox(W, H, force_4_3);
    // Short frames keep their line height and are centred, measured against 240 lines. With pic.h
    // = 960 and height = 160, the picture becomes 640 high and moves down by 160. From 192 lines
    // up the box is filled.
    if (height >= 1 && height <= 191) {
        const int ph = pic.h * height / 240;
        const int nh = ph > 1 ? ph : 1;
        pic.y += (pic.h - nh) / 2;
        pic.h = nh;
    }
    // Settings 1 to 3 use linear sampling with sharp modes 0 to 2, but only if the caller asks for
    // linear. Otherwise sampling is nearest and sharp is 0.
    const bool filt = linear && s_fmv_filter_cfg >= 1 && s_fmv_filter_cfg <= 3;
    const int sharp = filt ? s_fmv_filter_cfg - 1 : 0;
    float u1 = 1.0f;
    // Without pixels nothing is uploaded, and the draw below uses whatever the texture already
    // holds.
    if (width > 0 && height > 0 && pixels) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_present_tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (width == s_present_w && height == s_present_h) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
            s_present_w = width;
            s_present_h = height;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        u1 = 1.0f - 0.5f / (float)width;
        // Cuts unused columns on the right and narrows the box to match, keeping its left edge.
        // With width 320, active_width 256 and pic.w 1280, the box becomes 1024 wide and u1 is
        // 255.5/320.
        if (active_width > 0 && active_width < width) {
            u1 = (float)active_width / (float)width - 0.5f / (float)width;
            const int pw = active_width * pic.w / width;
            pic.w = pw > 1 ? pw : 1;
        }
    }
    glViewport(pic.x, pic.y, pic.w, pic.h);
    glUseProgram(s_present_prog);
    uni1i(s_pl.sharp, sharp);
    if (sharp == 1 || sharp == 2) {
        if (s_pl.tex_size >= 0) glUniform2f(s_pl.tex_size, (float)width, (float)height);
        if (s_pl.sharp_scale >= 0)
            glUniform2f(s_pl.sharp_scale, width > 0 ? (float)pic.w / (float)width : 1.0f,
                        height > 0 ? (float)pic.h / (float)height : 1.0f);
    }
    const bool scan = s_scanline_on && height > 0 && pic.h > 0;
    set_scanlines(s_pl.scanline, s_pl.scanline_strength, s_pl.scanline_lines, s_pl.scanline_scale, scan, (float)height,
                  height > 0 ? (float)pic.h / (float)height : 0.0f);
    if (width > 0 && height > 0)
        draw_with_present_prog(s_present_tex, filt, 0.5f / (float)width, 0.5f / (float)height, u1,
                               1.0f - 0.5f / (float)height);
    else
        draw_with_present_prog(s_present_tex, filt, 0.0f, 0.0f, 1.0f, 1.0f);
    pres_record(2, 0, 0, width, height, pic.x, pic.y, pic.w, pic.h);
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    ++s_probe_swap;
    lower_force();
    // Recording path 2 makes the next VRAM or wide present differ from the last one, so it is
    // drawn even if its tiles are unmarked.
    record_path(2, 0, 0, width, height);
}

extern "C" void gl_renderer_present_blank(void)
{
    if (!s_ctx) return;
    interp_reset();
    int W = 0, H = 0;
    window_size(&W, &H);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    pres_record(3, 0, 0, W, H, 0, 0, W, H);
    // The black picture replaces the held one, so a later hold-last repeats black and not an older
    // frame.
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    ++s_probe_swap;
    lower_force();
    record_path(3, 0, 0, W, H);
}

extern "C" void gl_renderer_invalidate_present(void) { invalidate_present_state(); }

// Reads the marks as they stand, without flushing pending work or clearing anything. A rectangle
// wholly outside VRAM gives 0.
extern "C" int gl_renderer_present_rect_dirty(int x, int y, int width, int height)
{
    if (!s_raster_ok || width <= 0 || height <= 0) return 0;
    const int x0 = x > 0 ? x : 0, x1 = x + width < 1024 ? x + width : 1024;
    const int y0 = y > 0 ? y : 0, y1 = y + height < 512 ? y + height : 512;
    return tiles_dirty(x0, y0, x1, y1) ? 1 : 0;
}

extern "C" void gl_renderer_present_probe_reset(void)
{
    s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0;
}

extern "C" void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks,
                                               int* force_remaining)
{
    if (skips) *skips = s_probe_skip;
    if (swaps) *swaps = s_probe_swap;
    if (dirty_marks) *dirty_marks = s_probe_dirty_marks;
    if (force_remaining) *force_remaining = s_force_present_remaining;
    // Reading starts a new count for the three probes, while the forced-present counter is only
    // reported. Null outputs are skipped, but their probes are still cleared.
    s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0;
}
