// Screenshot and display-ring commands: PNG captures of the displayed picture (native, at the
// renderer's scale, with the widescreen extension), a capture of the next presented frame, past
// frames and VRAM copies from the display ring, a fixed VRAM view and the wide compositor's
// surface. Every path is checked by the path rule; a failed write leaves no file behind.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/server/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/widescreen.h"
#include "host/frontend/frontend.h"
#include "host/frontend/internal.h"
#include "renderers/gl/gl_renderer.h"
#include "renderers/vk/vk_renderer.h"

namespace dbgsrv {

namespace {

// Turns the displayed picture, a past frame, VRAM or the wide surface into a file named by the
// request. A capture handler settles the path before it touches the display, fetches pixels into a
// heap buffer, converts them to RGB bytes and hands them to write_file, directly or through
// send_shot, which also replies. The present shot differs: it is only staged here, and a sequence
// number lets the client follow it. The two commands that fetch a past frame share ring_slot,
// which sends the error itself when the frame cannot be had.
constexpr char kRefused[] = "refused path (absolute, \"..\", backslash or control character)";

// A path member with its default; false (and the error sent) when the path rule refuses it.
bool path_member(int id, const char* req, const char* dflt, char* path, size_t size)
{
    return !path_member_refused(id, req, "path", dflt, path, size, kRefused);
}

// Fills d even when it returns false. A zero width or height counts as disabled, so callers can
// take the sizes as positive when they compute buffer lengths.
bool display_on(GpuDisplayInfo* d)
{
    gpu_get_display_info(d);
    return !d->display_disabled && d->width > 0 && d->visible_height > 0;
}

// Renderer words 0x00RRGGBB to RGB bytes.
uint8_t* argb_to_rgb(const uint32_t* px, size_t n)
{
    // Asks for at least one byte, since malloc(0) may return null and null has to mean out of
    // memory here.
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(n > 0 ? n * 3 : 1));
    if (!rgb) return nullptr;
    for (size_t i = 0; i < n; ++i) {
        // The top byte of the word is dropped: 0x00FF8040 becomes the bytes FF 80 40.
        rgb[3 * i] = static_cast<uint8_t>(px[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(px[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(px[i]);
    }
    return rgb;
}

// Writes the file through a temporary name beside it: an error leaves neither a partial file nor
// a changed old one. "cannot open file" / "png encode failed" as the step that failed.
const char* write_file(const char* path, const void* data, size_t bytes, bool png, int w, int h)
{
    FileBeside file(path);
    // When no temporary name could be made the open is skipped, and the caller gets the same
    // message as for a failed open.
    std::FILE* f = file.made() ? std::fopen(file.name(), "wb") : nullptr;
    if (!f) return "cannot open file";
    // A PNG takes its size from w and h and ignores bytes, so PNG callers pass 0; raw data uses
    // bytes and ignores w and h.
    bool ok = png ? png_write_rgb(f, static_cast<const uint8_t*>(data), w, h) != 0
                  : std::fwrite(data, 1, bytes, f) == bytes;
    // Closing flushes the last buffered bytes, so a full disk may show up only here. It has to
    // come before the commit, or an incomplete file could replace the old one.
    if (std::fclose(f) != 0) ok = false;
    // After a failed write the commit is not reached, which is what keeps the old file in place.
    if (!ok || !file.commit()) return png ? "png encode failed" : "cannot open file";
    return nullptr;
}

// Writes the PNG and sends the one reply, good or bad. The caller still owns rgb and frees it
// afterwards. The text in extra is pasted before the closing brace, so it must be empty or begin
// with a comma.
void send_shot(int id, const char* path, const uint8_t* rgb, int w, int h, const char* extra)
{
    if (const char* err = write_file(path, rgb, 0, true, w, h)) return send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d%s}", id, path, w, h, extra);
}

// Brings the CPU copy of VRAM up to date with whichever hardware renderer draws.
void sync_renderers()
{
    // Both are called without asking which renderer is active.
    gl_renderer_sync_cpu();
    vk_renderer_sync_cpu();
}

}  // namespace

// The form of write_file for code outside this namespace block: 1 when the PNG is in place, 0 on
// failure, with the reason dropped.
int write_png_file(const char* path, const uint8_t* rgb, int width, int height)
{
    return write_file(path, rgb, 0, true, width, height) == nullptr;
}

void handle_screenshot_file(int id, const char* req)
{
    char path[512];
    if (!path_member(id, req, "psx_screenshot.png", path, sizeof path)) return;
    GpuDisplayInfo d{};
    if (!display_on(&d)) return send_error(id, "display disabled");
    // The loop below reads pixels through the GPU's own display function, so drawing held by a
    // hardware renderer has to be brought back first. A 24-bit picture skips this.
    if (!d.depth24) sync_renderers();
    // A larger picture is cropped at the right and bottom, not scaled down: a width of 700 would
    // give the left 640 columns.
    const int w = d.width < 640 ? d.width : 640, h = d.visible_height < 512 ? d.visible_height : 512;
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h * 3));
    if (!rgb) return send_error(id, "alloc failed");
    uint8_t* p = rgb;
    // The pointer moves three bytes a pixel and is not reset between rows, so the rows are packed
    // without padding.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 3) gpu_display_pixel_rgb(&d, x, y, p, p + 1, p + 2);
    send_shot(id, path, rgb, w, h, "");
    std::free(rgb);
}

void handle_screenshot_hires(int id, const char* req)
{
    char path[512];
    if (!path_member(id, req, "psx_screenshot_hires.png", path, sizeof path)) return;
    GpuDisplayInfo d{};
    if (!display_on(&d)) return send_error(id, "display disabled");
    // This path works on renderer output and has no 24-bit form; handle_screenshot_file does
    // accept such a picture.
    if (d.depth24) return send_error(id, "24bpp scanout (unsupported)");
    int s = gr_scale();
    // Keeps the size arithmetic below from giving an empty or negative buffer.
    if (s < 1) s = 1;
    const int w = d.width < 640 ? d.width : 640, h = d.visible_height < 512 ? d.visible_height : 512;
    const size_t n = static_cast<size_t>(s * w) * static_cast<size_t>(s * h);
    // Zeroed memory, so pixels the renderer leaves untouched come out black.
    uint32_t* px = static_cast<uint32_t*>(std::calloc(n, 4));
    if (!px) return send_error(id, "alloc failed");
    int ow = s * w, oh = s * h;
    // The pitch is in bytes but the result is compared in pixels. At scale 3 a 320 by 240 picture
    // is 960 by 720, and anything short of 691200 pixels counts as a failure.
    const int got = gr_render_display_hires(px, s * w * 4, d.x, d.y, w, h);
    if (got < 0 || static_cast<size_t>(got) < n) {
        // Falls back to the native size in the same buffer, which is large enough because the
        // scale was at least 1. Setting s back to 1 also makes the reply report the scale really
        // used.
        s = 1;
        ow = w;
        oh = h;
        if (gr_render_display(px, w * 4, d.x, d.y, w, h) < w * h) {
            std::free(px);
            return send_error(id, "no display surface");
        }
    }
    // From here on ow and oh hold the size that was rendered, scaled or native; using w and h
    // would cut a scaled picture short.
    uint8_t* rgb = argb_to_rgb(px, static_cast<size_t>(ow) * oh);
    std::free(px);
    if (!rgb) return send_error(id, "alloc failed");
    char extra[32];
    std::snprintf(extra, sizeof extra, ",\"scale\":%d", s);
    send_shot(id, path, rgb, ow, oh, extra);
    std::free(rgb);
}

void handle_wide_shot(int id, const char* req)
{
    char path[512];
    if (!path_member(id, req, "psx_wide.png", path, sizeof path)) return;
    gl_renderer_sync_cpu();
    // Support is asked for before the extra width, so a backend without the compositor gets its
    // own message instead of the one about the game frame.
    if (!gr_wide_supported()) return send_error(id, "active backend has no wide compositor");
    const int e = ws_nw_extra();
    if (e <= 0) return send_error(id, "native-wide not engaged (extra=0; need a wide game frame)");
    GpuDisplayInfo d{};
    if (!display_on(&d)) return send_error(id, "display disabled");
    int s = gr_scale();
    if (s < 1) s = 1;
    // The extra columns are added before scaling: with 106 extra, a 320 by 240 picture at scale 2
    // becomes 852 by 480. Unlike the native captures, this size is not capped at 640 by 512.
    const int w = s * (e + d.width), h = s * d.visible_height;
    uint32_t* px = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(w) * h, 4));
    if (!px) return send_error(id, "alloc failed");
    // Zero counts as failure too, so a call that drew nothing does not produce a black file.
    if (gr_render_wide_display(px, w * 4, d.x, d.y, d.visible_height) <= 0) {
        std::free(px);
        return send_error(id, "no wide surface for displayed buffer");
    }
    uint8_t* rgb = argb_to_rgb(px, static_cast<size_t>(w) * h);
    std::free(px);
    if (!rgb) return send_error(id, "alloc failed");
    send_shot(id, path, rgb, w, h, "");
    std::free(rgb);
}

// Picks the wide capture when one is available and the plain one otherwise, passing the request on
// unread. The default file name therefore depends on the choice: psx_wide.png or
// psx_screenshot.png.
void handle_present_screenshot(int id, const char* req)
{
    if (gr_wide_supported() && ws_nw_extra() > 0) return handle_wide_shot(id, req);
    handle_screenshot_file(id, req);
}

void handle_present_shot(int id, const char* req)
{
    char path[512];
    if (!path_member(id, req, "psx_present_shot.png", path, sizeof path)) return;
    if (present_shot_target_refused(path)) {
        // The longest path, 511 characters, and the 36 characters of message around it fit in this
        // buffer.
        char e[600];
        std::snprintf(e, sizeof e, "refused path: %s is not a regular file", path);
        return send_error(id, e);
    }
    // Read before the request is staged, so the client receives the number as it stood before this
    // shot and can compare it with what handle_present_shot_seq reports later.
    const unsigned seq = present_shot_seq();
    if (!present_shot_request(path))
        return send_error(id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%d}", id, path,
                          static_cast<int>(seq));
}

void handle_present_shot_seq(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id, static_cast<int>(present_shot_seq()),
                          present_shot_ok());
}

namespace {
// The display-ring slot of a frame, after the member checks; null with the error sent.
const DisplaySlot* ring_slot(int id, const char* req, int32_t* frame, char* path, size_t size)
{
    *frame = json_get_int(req, "frame", -1);
    if (*frame < 0) {
        send_error(id, "missing frame");
        return nullptr;
    }
    // There is no default path here. Zero means the member is absent, and a negative result is an
    // error code that path_member_error_text puts into words.
    const int got = path_member_text(req, "path", path, size);
    if (got == 0) {
        send_error(id, "missing path");
        return nullptr;
    }
    if (got < 0) {
        char e[96];
        path_member_error_text(e, sizeof e, size, got);
        send_error(id, e);
        return nullptr;
    }
    // path_refused has already replied when it returns true, so no second error is sent.
    if (path_refused(id, path, kRefused)) return nullptr;
    const DisplaySlot* ring = display_ring();
    if (!ring) {
        send_error(id, "display ring not started");
        return nullptr;
    }
    // A slot is reused by later frames with the same remainder, so the stored number must match as
    // well. With 64 slots, frame 130 maps to slot 2, which may instead hold frame 66 or 194.
    const DisplaySlot& s = ring[static_cast<uint32_t>(*frame) % kDisplaySlots];
    if (!s.valid || s.frame != static_cast<uint32_t>(*frame)) {
        send_error(id, "frame not in display ring");
        return nullptr;
    }
    return &s;
}
}  // namespace

void handle_display_ring_get(int id, const char* req)
{
    int32_t frame;
    char path[512];
    const DisplaySlot* s = ring_slot(id, req, &frame, path, sizeof path);
    if (!s) return;
    // The picture is decoded below as 16-bit pixels, which would turn a 24-bit frame into noise.
    if (s->depth24) return send_error(id, "frame is 24bpp scanout (unsupported)");
    const size_t n = static_cast<size_t>(s->width) * s->height;
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(n > 0 ? n * 3 : 1));
    if (!rgb) return send_error(id, "alloc failed");
    for (size_t i = 0; i < n; ++i) {
        // Red sits in the low five bits, then green, then blue; bit 15 is ignored. The shift by 3
        // leaves the low bits zero, so 0x7FFF becomes F8 F8 F8 and not full white.
        const uint16_t p = s->picture[i];
        rgb[3 * i] = static_cast<uint8_t>((p & 0x1F) << 3);
        rgb[3 * i + 1] = static_cast<uint8_t>(((p >> 5) & 0x1F) << 3);
        rgb[3 * i + 2] = static_cast<uint8_t>(((p >> 10) & 0x1F) << 3);
    }
    const char* err = write_file(path, rgb, 0, true, s->width, s->height);
    // Freed before the result is tested, so both ways out are covered. The err text is a string
    // literal and outlives the buffer.
    std::free(rgb);
    if (err) return send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, frame,
                          path, s->width, s->height);
}

void handle_display_ring_aux(int id, const char* req)
{
    int32_t frame;
    char path[512];
    const DisplaySlot* s = ring_slot(id, req, &frame, path, sizeof path);
    if (!s) return;
    // Little-endian words: the host order of this build's targets.
    if (const char* err = write_file(path, s->vram, 524288u * 2u, false, 0, 0)) return send_error(id, err);
    // The count is in 16-bit words; the file is twice as long, 1048576 bytes, with no header.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}", id, frame, path,
                          524288u);
}

void handle_display_ring_stats(int id, const char*)
{
    const DisplaySlot* ring = display_ring();
    int valid = 0;
    uint32_t lo = 0, hi = 0;
    // The ring pointer is part of the condition, so a ring that has not started gives a normal
    // reply with zero valid frames and not an error.
    for (uint32_t i = 0; ring && i < kDisplaySlots; ++i) {
        if (!ring[i].valid) continue;
        // The first valid slot sets both ends. Without the test on valid, lo would stay at its
        // initial 0 and never show the oldest frame.
        if (!valid || ring[i].frame < lo) lo = ring[i].frame;
        if (!valid || ring[i].frame > hi) hi = ring[i].frame;
        ++valid;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":64,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}",
                          id, valid, lo, hi);
}

void handle_dump_buffer(int id, const char* req)
{
    const int y0 = json_get_int(req, "y", 0);
    char path[512];
    if (!path_member(id, req, "psx_buffer.png", path, sizeof path)) return;
    sync_renderers();
    // The display description is built by hand, so this works while the display is off and shows
    // VRAM that is not being scanned out. The braces leave depth24 off, so the pixels are read as
    // 16-bit ones.
    GpuDisplayInfo d{};
    d.x = 0;
    d.y = y0 & 0x1FF;  // the rows wrap at 512 either way; this keeps y + row from overflowing
    d.width = 512;
    d.visible_height = 240;
    d.frame_height = 240;
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(512u * 240u * 3u));
    if (!rgb) return send_error(id, "alloc failed");
    uint8_t* p = rgb;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 512; ++x, p += 3) gpu_display_pixel_rgb(&d, x, y, p, p + 1, p + 2);
    const char* err = write_file(path, rgb, 0, true, 512, 240);
    std::free(rgb);
    if (err) return send_error(id, err);
    // Echoes y as it was given, not the masked row: y 600 reads from row 88 but is reported as
    // 600.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, path, y0);
}

void handle_wide_full(int id, const char* req)
{
    const int base_x = json_get_int(req, "base_x", 0);
    char path[512];
    if (!path_member(id, req, "psx_wide_full.png", path, sizeof path)) return;
    gl_renderer_sync_cpu();
    // A capacity in pixels, not bytes; the buffer is four times as large, 16 MiB.
    constexpr int kCap = 4194304;
    uint32_t* px = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(kCap) * 4));
    if (!px) return send_error(id, "alloc failed");
    uint32_t w = 0, h = 0;
    // The size comes back from the call, so it is checked against the capacity before argb_to_rgb
    // reads that many pixels. The product is taken in 64 bits because two 32-bit sizes could wrap
    // to a small number.
    if (gr_wide_dump_full(px, kCap, &w, &h, base_x) <= 0 || w == 0 || h == 0 ||
        static_cast<uint64_t>(w) * h > static_cast<uint64_t>(kCap)) {
        std::free(px);
        return send_error(id, "no wide surface (SW backend? native-wide engaged?)");
    }
    uint8_t* rgb = argb_to_rgb(px, static_cast<size_t>(w) * h);
    std::free(px);
    if (!rgb) return send_error(id, "alloc failed");
    send_shot(id, path, rgb, static_cast<int>(w), static_cast<int>(h), "");
    std::free(rgb);
}

}  // namespace dbgsrv
