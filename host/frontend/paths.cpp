// Present paths: which presenter shows the frame and how. The hardware renderers present from
// their VRAM mirror; everything else is staged on the CPU (hires scan-out, wide render, 24-bit
// movie rows or pixel by pixel), smoothed or blended, and drawn through the SDL 2D renderer
// with letterboxing. Also the blank frames, the 24-bit cut-over and the modal views' present.
// The staging buffer and the texture are sized for the widest frame the configuration can
// produce, and every copy into them is checked against that size.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/mdec/mdec.h"
#include "gpu/renderer.h"
#include "gpu/widescreen.h"
#include "host/frontend/internal.h"
#include "host/startup/startup.h"
#include "renderers/gl/gl_renderer.h"
#include "state/state.h"
#include "platform/env.h"

using namespace sdl3;

// Turns the guest's display state into a picture in the window. frontend_present_frame classifies
// each frame, tries the OpenGL or Vulkan presenter, and otherwise fills sdl_pixel_buf, edits it in
// place and hands it to OpenGL or to present_sdl. frontend_windowed_startup creates the window and
// presenter, ensure_sw_sdl_present fills in missing SDL pieces on demand, and
// frontend_windowed_shutdown releases them. The staging buffer is sized from present_scale, so the
// video scale must be settled before it is allocated. The last drawn rectangles are kept so
// rewind_pause_present can repeat the picture from the texture.
extern "C" int32_t g_ws_engaged;

SDL_Window* sdl_window = nullptr;
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;
uint32_t* sdl_pixel_buf = nullptr;
int32_t g_logical_w = 640;
bool g_gl_active = false, g_vk_active = false;
// A disabled display gets one blank present, remembered by the second flag; the first forces
// another one after a load.
bool s_force_present_after_load = false, s_disabled_frame_presented = false;
bool s_netplay_sw_gpu_locked = false, s_netplay_gl_present = false, s_netplay_sim_native_scale = false;

namespace {

size_t s_pixel_buf_capacity = 0;           // pixels
int32_t s_texture_w = 0, s_texture_h = 0;  // texels
// Caches the texture's scale mode, with -1 for unknown, so it is set only on a change.
int s_sw_scale_nearest = -1;
uint32_t s_black_pad[2560];
// Source and target of the last SDL present, reused to redraw the picture while the guest stands
// still.
SDL_Rect s_sw_hold_src{}, s_sw_hold_dst{};
bool s_sw_hold_valid = false;
int blend_cfg = -1;
size_t prev_px = 0;
uint32_t* prev_buf = nullptr;  // up to 327680 pixels, allocated on first use
constexpr size_t kBlendMax = 327680;
// Together these find the first decoded movie frame after a gap, which starts the blank countdown.
bool s_d24_prev_mdec = false, s_d24_saw_gap = false;
int s_d24_cutover_blank = 0;

// Any of the three netplay modes pins the present scale to 1.
bool netplay_override() { return s_netplay_sw_gpu_locked || s_netplay_gl_present || s_netplay_sim_native_scale; }

int32_t logical_width_for(int s)
{
    // The width that gives 480 * s lines the configured aspect: 16:9 at scale 1 gives 853, 4:3 at
    // scale 2 gives 1280.
    const int32_t w = g_video_aspect_den > 0 ? g_video_aspect_num * 480 * s / g_video_aspect_den : 0;
    return w > 0 ? w : 640;
}

void present_black_sdl()
{
    // A blank may be the first thing shown, so the renderer is created here if it is missing.
    if (!sdl_renderer && ensure_sw_sdl_present() != 0) return;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    host_osd_draw_sdl(sdl_renderer);
    frontend_step("SDL_RenderPresent");
    SDL_RenderPresent(sdl_renderer);
}

// Step 16: the staged frame through the SDL 2D renderer.
void present_sdl(int32_t tex_w, int32_t h, int32_t present_h, bool pillar, bool is24)
{
    if ((!sdl_renderer || !sdl_texture) && ensure_sw_sdl_present() != 0) return;
    const int s = present_scale();
    const SDL_Rect src{0, 0, tex_w, h};
    // The staged rows are packed without gaps, so the pitch is the frame width times 4 bytes.
    SDL_UpdateTexture(sdl_texture, &src, sdl_pixel_buf, tex_w * 4);
    // The texture is taller than the frame and keeps old rows below it. One black row under the
    // picture keeps linear filtering from blending them into the bottom edge.
    if (tex_w > 0 && h > 0 && h < s_texture_h) {
        const int n = tex_w < 2560 ? tex_w : 2560;
        // The fill value is not zero, so a zero first entry means the row was not filled yet.
        if (s_black_pad[0] == 0)
            for (uint32_t& p : s_black_pad) p = 0xFF000000u;  // opaque black, filled once
        const SDL_Rect pad{0, h, n, 1};
        SDL_UpdateTexture(sdl_texture, &pad, s_black_pad, n * 4);
    }
    // A pillarboxed picture is 640 * s wide and centred: in a logical width of 853 it starts at
    // 106. Otherwise it fills the logical width.
    SDL_Rect dst{0, 0, pillar ? 640 * s : g_logical_w, 480 * s};
    dst.x = (g_logical_w - dst.w) / 2;
    if (pillar && present_h >= 1 && present_h <= 239) {
        // Short pictures keep their line height instead of being stretched: 224 lines at scale 1
        // become 448, with 16 black lines above and below.
        dst.h = present_h * 480 * s / 240;
        if (dst.h < 1) dst.h = 1;
        dst.y = (480 * s - dst.h) / 2;
    }
    // 24-bit movies use nearest sampling whatever the smoothing setting says.
    const int nearest = (is24 || !g_video_aa) ? 1 : 0;
    if (nearest != s_sw_scale_nearest) {
        SDL_SetTextureScaleMode(sdl_texture, nearest ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR);
        s_sw_scale_nearest = nearest;
    }
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    const SDL_FRect fsrc{(float)src.x, (float)src.y, (float)src.w, (float)src.h};
    const SDL_FRect fdst{(float)dst.x, (float)dst.y, (float)dst.w, (float)dst.h};
    SDL_RenderTexture(sdl_renderer, sdl_texture, &fsrc, &fdst);
    host_osd_draw_sdl(sdl_renderer);
    present_shot_sdl(sdl_renderer);
    // Saved before the present, so a pause right after it can draw the same picture again.
    s_sw_hold_src = src;
    s_sw_hold_dst = dst;
    s_sw_hold_valid = true;
    latency_ring_mark(2);
    const uint64_t t0 = SDL_GetTicks();
    frontend_step("SDL_RenderPresent");
    SDL_RenderPresent(sdl_renderer);
    const uint64_t took = SDL_GetTicks() - t0;
    latency_ring_mark(3);
    netplay_note_present();
    host_osd_present_done();
    // The third present that takes over 250 ms turns driver vsync off, so a blocking driver can't
    // stall the guest. The slow ones need not follow each other, as nothing here resets the count.
    // The flag is set before the cadence is applied because the vsync rule reads it.
    if (took > 250 && !g_present_vsync_disabled) {
        if (++g_present_slow_count >= 3 && SDL_SetRenderVSync(sdl_renderer, 0)) {
            g_present_vsync_disabled = true;
            apply_present_cadence();
        }
    }
}

}  // namespace

int32_t frontend_staging_columns()
{
    // 640 columns, or a native-wide frame: 640 plus the configured offset on both sides, and
    // at least what a 4:3 frame widened to 16:9 needs (640 x 4/3, rounded up).
    int32_t cols = 854;
    // An offset of 106 gives 852, so 854 stands; an offset of 120 gives 880.
    const int32_t wide = 640 + 2 * ws_nw_configured_offset();
    return wide > cols ? wide : cols;
}

// Within 1..4. Both the staging buffer and the texture are sized by this value.
int32_t present_scale()
{
    if (netplay_override()) return 1;
    const int32_t s = g_video_scale;
    return s < 1 ? 1 : (s > 4 ? 4 : s);
}

size_t frontend_staging_capacity() { return sdl_pixel_buf ? s_pixel_buf_capacity : 0; }

// Creates whatever is missing among renderer, texture and staging buffer, and returns 0 once all
// three exist. After a failure the finished pieces stay, so a later call goes on from there.
int ensure_sw_sdl_present()
{
    if (!sdl_window) return -1;
    const int s = present_scale();
    if (!sdl_renderer) {
        SDL_SetHint("SDL_RENDER_DRIVER", "opengl");
        const int vsync = g_netplay_vsync_forced_off ? 0 : present_effective_swap_interval();
        sdl_renderer = SDL_CreateRenderer(sdl_window, nullptr);
        if (!sdl_renderer) sdl_renderer = SDL_CreateRenderer(sdl_window, nullptr);
        if (!sdl_renderer) {
            std::fprintf(stderr, "psxvarnok: netplay SW present: SDL_CreateRenderer failed: %s\n", SDL_GetError());
            return -1;
        }
        if (vsync) SDL_SetRenderVSync(sdl_renderer, 1);
        g_logical_w = logical_width_for(s);
        SDL_SetRenderLogicalPresentation(sdl_renderer, g_logical_w, 480 * s, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    }
    if (!sdl_texture) {
        // The texture has the same extent as the staging buffer, so a frame that passes the
        // buffer's width and size checks can be uploaded.
        const int32_t tw = frontend_staging_columns() * s, th = kStagingRows * s;
        sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, tw, th);
        if (!sdl_texture) {
            std::fprintf(stderr, "psxvarnok: netplay SW present: SDL_CreateTexture failed: %s\n", SDL_GetError());
            return -1;
        }
        s_texture_w = tw;
        s_texture_h = th;
        SDL_SetTextureScaleMode(sdl_texture, g_video_aa ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
        // Keeps the cached mode in step with the new texture, so present_sdl does not set it again
        // needlessly.
        s_sw_scale_nearest = g_video_aa ? 0 : 1;
    }
    if (!sdl_pixel_buf) {
        // The scale applies to both columns and rows, so scale 2 needs four times the pixels.
        const size_t n = (size_t)frontend_staging_columns() * kStagingRows * (size_t)s * (size_t)s;
        sdl_pixel_buf = (uint32_t*)std::calloc(n, sizeof(uint32_t));
        if (!sdl_pixel_buf) {
            std::fprintf(stderr, "psxvarnok: netplay SW present: staging alloc failed\n");
            return -1;
        }
        // Recorded only after the allocation succeeded; the size checks rely on it.
        s_pixel_buf_capacity = n;
    }
    return 0;
}

// Must run once for each presented frame, before staging. It arms two black frames when the movie
// decoder starts after a gap.
void depth24_cutover_tick(bool is24)
{
    if (!is24) {
        s_d24_prev_mdec = false;
        s_d24_cutover_blank = 0;
        s_d24_saw_gap = true;
        return;
    }
    const bool recent = mdec_recently_active(3);
    // Two windows are used on purpose. Decoder idleness longer than 3 but within 30 is a hiccup:
    // it clears the previous flag but records no gap, so the restart is not blanked.
    if (!mdec_recently_active(30)) s_d24_saw_gap = true;
    if (recent && s_d24_saw_gap && !s_d24_prev_mdec) {
        s_d24_cutover_blank = 2;
        s_d24_saw_gap = false;
    }
    s_d24_prev_mdec = recent;
}

void depth24_cutover_clear_blank() { s_d24_cutover_blank = 0; }

// Makes the next movie frame count as a continuation: with the gap flag cleared, the blank is not
// armed again until a new gap is seen.
void depth24_cutover_continue(bool prev_movie)
{
    s_d24_saw_gap = false;
    s_d24_prev_mdec = prev_movie;
}

void depth24_stage_scanout(const GpuDisplayInfo& info, uint32_t* dst, int32_t width)
{
    if (!dst || width <= 0 || info.frame_height <= 0) return;
    const size_t total = (size_t)info.frame_height * (size_t)width;
    // The whole frame starts opaque black, so the rows above and below the visible part need no
    // further care.
    for (size_t i = 0; i < total; ++i) dst[i] = 0xFF000000u;
    if (info.frame_height <= info.top_offset) return;
    // Rows are clipped to what fits below the top offset: height 240, offset 8 and 224 visible
    // lines give min(232, 224) = 224.
    int32_t rows = info.frame_height - info.top_offset;
    if (info.visible_height < rows) rows = info.visible_height;
    if (rows <= 0) return;
    for (int32_t r = 0; r < rows; ++r)
        gpu_depth24_present_row(&info, info.top_pad + r, dst + (size_t)(info.top_offset + r) * width, width);
    if (width < 8) return;
    uint32_t* first = dst + (size_t)info.top_offset * width;
    if (s_d24_cutover_blank > 0) {
        // One blank is used up for each staged frame, so the two armed by the tick cover two
        // pictures.
        --s_d24_cutover_blank;
        for (size_t i = 0; i < (size_t)rows * width; ++i) first[i] = 0xFF000000u;
        return;
    }
    const int limit = gpu_depth24_rgb_limit(info.x, width);
    // Blacks out the right edge from the reported limit on, and at least the last 8 columns. At
    // width 320 a limit of 300 starts at 300, while a limit of 318 or 0 starts at 312.
    int32_t c = (limit != 0 && limit < width) ? limit : width - 8;
    if (c > width - 8) c = width - 8;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t x = c; x < width; ++x) first[(size_t)r * width + x] = 0xFF000000u;
}

// Averages the frame with the previous one in place. Frames above the limit, and all frames if the
// allocation fails, stay as they are.
void frame_blend_apply(uint32_t* pixels, size_t n)
{
    if (n > kBlendMax) return;
    if (!prev_buf) {
        prev_buf = (uint32_t*)std::malloc(kBlendMax * sizeof(uint32_t));
        if (!prev_buf) return;
    }
    if (n != prev_px) {
        // After a size change there is nothing comparable to blend with, so this frame is just
        // stored and shown unblended.
        std::memcpy(prev_buf, pixels, n * sizeof(uint32_t));
        prev_px = n;
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const uint32_t cur = pixels[i];
        // Halving before adding, with the mask dropping bits shifted in from the neighbouring
        // channel, keeps each sum within 8 bits: 255 and 255 give 254, 255 and 0 give 127.
        pixels[i] = 0xFF000000u | (((cur >> 1) & 0x7F7F7Fu) + ((prev_buf[i] >> 1) & 0x7F7F7Fu));
        // The unblended pixel is stored, so a picture fades after one frame instead of leaving a
        // trail.
        prev_buf[i] = cur;
    }
}

void frontend_present_frame(const GpuDisplayInfo& info)
{
    frontend_step("present_frame");
    const bool is24 = info.depth24 != 0;
    // 1-2.
    depth24_cutover_tick(is24);
    if (info.display_disabled || info.width == 0 || info.visible_height == 0) {
        // Smoothing must not carry a picture across a switched-off display.
        smooth_60_reset();
        present_ring_commit(0, info.width, info.visible_height, 0, 0);
        // Later disabled frames return here, because the blank is already on screen.
        if (s_disabled_frame_presented && !s_force_present_after_load) return;
        s_disabled_frame_presented = true;
        s_force_present_after_load = false;
        if (g_gl_active) gl_renderer_present_blank();
        else if (g_vk_active) vk_renderer_present_blank();
        else present_black_sdl();
        return;
    }
    // 3-4.
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    // A movie is staged with its black borders, so the full frame height counts for it rather than
    // the visible lines.
    const int32_t present_h = (is24 && info.frame_height != 0) ? info.frame_height : info.visible_height;
    const bool native43 = is24 || g_ws_engaged || gpu_ws_present_native_43();
    // Interpolation is held off for 4:3 content and while the movie decoder was recently active.
    if (g_gl_active) gl_renderer_set_interpolation_suspended(native43 ? 1 : (mdec_recently_active(2) ? 1 : 0));
    // 5.
    const int slot = netplay_local_viewport_slot();
    // A split-screen half has to be cut out of CPU pixels, so a valid slot rules out both direct
    // hardware paths below.
    const bool viewport = slot == 0 || slot == 1;
    bool viewport_wide = false;
    if (viewport && !g_ws_engaged && ws_native_wide_active() && gr_wide_supported())
        viewport_wide = gpu_ws_netplay_local_viewport_width() > 0;
    // 6.
    int kind = 3;
    int32_t present_w = info.width;
    if (native43) {
        kind = 1;
    } else if (ws_native_wide_active() && gr_wide_supported() && (!viewport || viewport_wide)) {
        kind = 2;
        present_w = viewport_wide ? gpu_ws_netplay_local_viewport_width() : info.width + ws_nw_extra();
    }
    // A frame that isn't wide is boxed when native wide is configured, so it is not stretched over
    // the wide window.
    bool pillar = kind == 1 || (!g_ws_engaged && g_ws_native_wide != 0 && kind != 2);
    // 7-9: hardware presenters.
    if (!viewport && g_gl_active && !g_gl_fbo_present && !is24) {
        present_ring_commit(kind, info.width, present_h, present_w, 0);
        // If the wide present is refused, the same frame is shown from VRAM instead.
        if (kind != 2 || !gl_renderer_present_wide_fbo(info.x, info.y, info.visible_height, g_video_aa))
            gl_renderer_present_vram(info.x, info.y, present_w, info.visible_height, g_video_aa, pillar);
        netplay_note_present();
        return;
    }
    // The staging code reads the CPU copy of VRAM, so the renderer's content must be brought over
    // first.
    if (g_gl_active && !is24) gl_renderer_sync_cpu();
    if (!viewport && g_vk_active) {
        present_ring_commit(kind, info.width, present_h, present_w, 0);
        if (is24) {
            if (sdl_pixel_buf && (size_t)present_w * present_h <= s_pixel_buf_capacity) {
                depth24_stage_scanout(info, sdl_pixel_buf, present_w);
                vk_renderer_present_cpu(sdl_pixel_buf, present_w, present_h, 0, pillar);
            }
        } else if (kind != 2 || !vk_renderer_present_wide(info.x, info.y, info.visible_height, g_video_aa)) {
            vk_renderer_present_vram(info.x, info.y, present_w, info.visible_height, g_video_aa, pillar);
        }
        netplay_note_present();
        return;
    }
    // 10: CPU staging.
    if (!sdl_pixel_buf && ensure_sw_sdl_present() != 0) {
        present_ring_commit(kind, info.width, present_h, present_w, 0);
        return;
    }
    // 24-bit movies are staged at scale 1, other frames at the video scale, before the limit by
    // the present scale.
    int scale = (netplay_override() && !netplay_gl_dual_quality()) ? 1 : ((is24 || g_video_scale < 2) ? 1 : g_video_scale);
    const int s = present_scale();
    if (scale > s) scale = s;  // the buffer is sized for the present scale
    const int32_t max_cols = frontend_staging_columns() * s;
    uint32_t* buf = sdl_pixel_buf;
    bool wide_rendered = false;
    int fallback = 0;
    if (kind == 2) {
        const int ws = gr_scale();
        // The renderer writes straight into the staging buffer, so the column limit and the total
        // size are checked before the call. A width of 428 at scale 2 needs 856 columns, within
        // the 1708 of a buffer with 854 columns at scale 2.
        if (ws >= 1 && ws <= s && present_w * ws <= max_cols &&
            (size_t)present_w * ws * (size_t)info.visible_height * ws <= s_pixel_buf_capacity &&
            gr_render_wide_display(buf, present_w * ws * 4, info.x, info.y, info.visible_height) > 0) {
            wide_rendered = true;
            scale = ws;
        } else {
            // Without a wide picture the frame falls back to its plain width, and the boxing is
            // worked out again because a wide frame had none.
            kind = 3;
            fallback = 1;
            present_w = info.width;
            pillar = !g_ws_engaged && g_ws_native_wide != 0;
        }
    }
    if ((size_t)present_w * scale * (size_t)present_h * scale > s_pixel_buf_capacity || present_w * scale > max_cols) {
        present_ring_commit(kind, info.width, present_h, present_w, fallback);
        return;  // never wider or taller than the buffer: the frame is dropped, not overrun
    }
    present_ring_commit(kind, info.width, present_h, present_w, fallback);
    if (!wide_rendered) {
        // The high-resolution call takes its pitch in bytes, unlike the row functions below, which
        // take a width in pixels.
        if (scale >= 2 && !netplay_override()) {
            gr_render_display_hires(buf, present_w * scale * 4, info.x, info.y, present_w, info.visible_height);
        } else if (is24) {
            depth24_stage_scanout(info, buf, present_w);
        } else {
            scale = 1;
            for (int32_t row = 0; row < info.visible_height; ++row)
                gpu_display_row_argb(&info, row, buf + (size_t)row * present_w, present_w);
        }
    }
    // 11.
    int w = present_w * scale;
    const int h = present_h * scale;
    bool cropped = false;
    // A viewport rendered wide already holds just the local player's view, so cropping it would
    // halve it again. A successful crop shrinks w and repacks the rows.
    if (!(viewport_wide && wide_rendered) && crop_present_to_netplay_local_viewport(buf, &w, h)) {
        cropped = true;
        pillar = false;
    }
    // 12-13.
    const bool hw = g_gl_active || g_vk_active;
    smooth_60_present(buf, (uint32_t)w, (uint32_t)h, !is24 && !native43 && !hw);
    if (blend_cfg < 0) {
        // Read once; blending is on when the value starts with 1.
        const char* v = psx_env_get("PSX_FRAME_BLEND");
        blend_cfg = (v && v[0] == '1') ? 1 : 0;
    }
    // Blending is left to plain software frames at scale 1 and gives way to 60 fps smoothing, so
    // two effects don't mix the same frames.
    if (blend_cfg == 1 && !hw && !wide_rendered && !is24 && scale == 1 && !g_smooth_60fps)
        frame_blend_apply(buf, cropped ? (size_t)w * h : (size_t)present_w * info.visible_height);
    // 14-15.
    if (g_gl_active) {
        gl_renderer_set_fmv_filter(g_video_fmv_filter);
        gl_renderer_present(buf, w, h, g_video_aa, pillar, 0);
        netplay_note_present();
        return;
    }
    // 16.
    present_sdl(w, h, present_h, pillar, is24);
}

// Redraws the last picture while emulation is paused; netplay holds use it for the SDL path as
// well. Vulkan shows a blank instead.
void rewind_pause_present()
{
    psx_rewind_present_tick(static_cast<uint32_t>(SDL_GetTicks()));
    if (g_gl_active) {
        gl_renderer_set_interpolation_suspended(1);
        gl_renderer_present_hold_last();
        return;
    }
    if (g_vk_active) {
        vk_renderer_present_blank();
        return;
    }
    if (!sdl_renderer) return;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    // The texture still contains the last upload, so the saved rectangles suffice. Without one,
    // the window shows black and the on-screen display.
    if (sdl_texture && s_sw_hold_valid) {
        const SDL_FRect src{(float)s_sw_hold_src.x, (float)s_sw_hold_src.y, (float)s_sw_hold_src.w, (float)s_sw_hold_src.h};
        const SDL_FRect dst{(float)s_sw_hold_dst.x, (float)s_sw_hold_dst.y, (float)s_sw_hold_dst.w, (float)s_sw_hold_dst.h};
        SDL_RenderTexture(sdl_renderer, sdl_texture, &src, &dst);
    }
    host_osd_draw_sdl(sdl_renderer);
    SDL_RenderPresent(sdl_renderer);
}

// The bezel artwork for the OpenGL presenter, when one is configured.
void load_bezel()
{
    if (g_bezel_path.empty()) return;
    int w = 0, h = 0;
    unsigned char* px = psx_decode_rgba_file(g_bezel_path.c_str(), &w, &h);
    if (px && gl_renderer_set_bezel(px, w, h))
        std::printf("psxvarnok: bezel artwork %dx%d from %s\n", w, h, g_bezel_path.c_str());
    else
        std::printf("psxvarnok: bezel artwork not loaded: %s\n", g_bezel_path.c_str());
    // The pixels are released whether or not the renderer accepted them.
    psx_free_rgba(px);
}

// Windowed start-up: window, icon, cadence, the OpenGL context (renderer 1) or the SDL 2D
// renderer, the staging buffer and the texture, the cadence line.
extern "C" int frontend_windowed_startup(const char* title, const char* argv0, int32_t width, const char** error)
{
    // Static, so the message stays readable after the return, until the next failure overwrites
    // it.
    static char s_error[256];
    auto fail = [&](const char* what) {
        std::snprintf(s_error, sizeof s_error, "%s failed: %s", what, SDL_GetError());
        if (error) *error = s_error;
        return 0;
    };
    SDL_SetHint("SDL_RENDER_SCALE_QUALITY", g_video_aa ? "1" : "0");
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_Init(SDL_INIT_VIDEO)) return fail("SDL_Init");
    const bool want_gl = g_video_renderer == 1 && !PSXVarnokV4::g_headless;
    bool want_vk = g_video_renderer == 2 && !PSXVarnokV4::g_headless && gr_backend() == 2;
    SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE;
    if (want_gl) {
        // SDL applies OpenGL attributes when the window is created, so they have to be set before
        // that.
        gl_renderer_configure_context_attributes();
        flags |= SDL_WINDOW_OPENGL;
    }
    if (want_vk) flags |= SDL_WINDOW_VULKAN;
    if (g_fullscreen == 1 || g_fullscreen == 2) flags |= SDL_WINDOW_FULLSCREEN;
    int w = width, h = 0;
    clamp_window_aspect(&w, &h, g_video_aspect_num, g_video_aspect_den);
    sdl_window = SDL_CreateWindow(title ? title : "", w, h, flags);
    if (!sdl_window && want_vk) {
        // No Vulkan loader for the window: the software renderer in a plain window.
        std::printf("psxvarnok: vulkan: %s\n", "SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)");
        want_vk = false;
        gr_set_backend(0);
        sdl_window = SDL_CreateWindow(title ? title : "", w, h, flags & ~SDL_WINDOW_VULKAN);
    }
    if (!sdl_window) return fail("SDL_CreateWindow");
    psx_apply_window_icon(sdl_window, argv0);
    if (g_fullscreen == 0 && !g_video_win_w_explicit) SDL_MaximizeWindow(sdl_window);
    // Needs the window to find its display, and must come before the swap interval is read below.
    refresh_host_display_cadence(1, 1);
    if (want_gl) {
        // The cadence call above skipped OpenGL because g_gl_active was still false, so the
        // interval is handed over here.
        gl_renderer_set_swap_interval(present_effective_swap_interval());
        g_gl_active = gl_renderer_init_context(sdl_window) != 0;
        if (g_gl_active) {
            boot_state_set_vram_readback(gl_renderer_sync_cpu);  // saves, rewind and digests read the CPU copy
            load_bezel();
            if (s_netplay_gl_present) {
                // Netplay presented through OpenGL keeps the CPU copy authoritative, and pins the
                // present scale to 1 through the last flag.
                gl_renderer_set_cpu_auth_dual(1);
                g_gl_fbo_present = false;
                s_netplay_sim_native_scale = true;
            } else if (!netplay_override()) {
                g_video_scale = gr_scale();
            }
        } else {
            // Without a context the software backend takes over and start-up goes on with the SDL
            // renderer.
            gr_set_backend(0);
            gl_renderer_set_cpu_auth_dual(0);
            g_gl_fbo_present = true;
            s_netplay_gl_present = false;
            if (!netplay_override()) g_video_scale = gr_scale();
        }
        // 59.94 Hz stands in when the guest period is not known.
        const double guest_hz = g_guest_frame_period_ms > 0.0 ? 1000.0 / g_guest_frame_period_ms : 59.94;
        gl_renderer_set_interpolation(g_frame_interpolation, g_host_refresh_hz, g_frame_interpolation_fps, guest_hz,
                                      g_frame_interpolation_blend);
    }
    if (want_vk) {
        vk_renderer_set_present_mode(present_effective_swap_interval());
        g_vk_active = vk_renderer_init_context(sdl_window) != 0;
        if (g_vk_active) {
            boot_state_set_vram_readback(vk_renderer_sync_cpu);  // saves, rewind and digests read the CPU copy
            if (!netplay_override()) g_video_scale = gr_scale();
        } else {
            gr_set_backend(0);
            if (!netplay_override()) g_video_scale = gr_scale();
        }
    }
    latency_ring_set_backend(g_gl_active ? "opengl" : g_vk_active ? "vulkan" : "software");
    latency_ring_set_present_mode(present_effective_swap_interval());
    // Read after the branches above, since they may replace g_video_scale and the buffer size
    // follows from it.
    const int s = present_scale();
    if (g_gl_active || g_vk_active) {
        // The CPU-frame path stages into the buffer; there is no SDL renderer or texture.
        const size_t n = (size_t)frontend_staging_columns() * kStagingRows * (size_t)s * (size_t)s;
        sdl_pixel_buf = (uint32_t*)std::calloc(n, sizeof(uint32_t));
        if (!sdl_pixel_buf) {
            std::snprintf(s_error, sizeof s_error, "failed to allocate %dx staging buffer", s);
            if (error) *error = s_error;
            return 0;
        }
        s_pixel_buf_capacity = n;
        log_present_cadence();
        return 1;
    }
    SDL_SetHint("SDL_RENDER_DRIVER", "opengl");
    sdl_renderer = SDL_CreateRenderer(sdl_window, nullptr);
    if (!sdl_renderer) return fail("SDL_CreateRenderer");
    if (present_effective_swap_interval() != 0) SDL_SetRenderVSync(sdl_renderer, 1);
    // Computed like logical_width_for, except that a zero denominator counts as 3.
    g_logical_w = g_video_aspect_num * (480 * s) / (g_video_aspect_den > 0 ? g_video_aspect_den : 3);
    SDL_SetRenderLogicalPresentation(sdl_renderer, g_logical_w, 480 * s, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    // The renderer exists by now, so this call adds the texture and the staging buffer.
    if (ensure_sw_sdl_present() != 0) {
        if (!sdl_pixel_buf) {
            std::snprintf(s_error, sizeof s_error, "failed to allocate %dx staging buffer", s);
            if (error) *error = s_error;
            return 0;
        }
        return fail("SDL_CreateTexture");
    }
    log_present_cadence();
    return 1;
}

extern "C" void frontend_windowed_shutdown(void)
{
    if (g_gl_active) {
        // The hook is removed before the renderer goes down, so a later save can't call into it.
        boot_state_set_vram_readback(nullptr);
        gl_renderer_shutdown();
    }
    g_gl_active = false;
    if (g_vk_active) {
        boot_state_set_vram_readback(nullptr);
        vk_renderer_shutdown();
    }
    g_vk_active = false;
    // Released from the inside out: the texture belongs to the renderer, and the renderer draws
    // into the window.
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    sdl_texture = nullptr;
    sdl_renderer = nullptr;
    sdl_window = nullptr;
    std::free(sdl_pixel_buf);
    // Null pointers and a zero capacity let a second shutdown pass and a new start-up allocate
    // again.
    sdl_pixel_buf = nullptr;
    s_pixel_buf_capacity = 0;
    s_texture_w = s_texture_h = 0;
    // The next texture starts with its own scale mode, so the cached one must be forgotten.
    s_sw_scale_nearest = -1;
    s_sw_hold_valid = false;
}

// The height argument is unused, because start-up derives the height from the width and the
// configured aspect.
extern "C" int psx_frontend_open_window(const char* title, int32_t width, int32_t, const char** error)
{
    return frontend_windowed_startup(title, nullptr, width, error);
}
