// Presentation: acquiring a swapchain image, the four picture paths (VRAM rectangle, wide
// surface, CPU frame, black), the letterbox, the on-screen overlays copied into the swapchain
// image, re-creation of an out-of-date swapchain, and the per-frame statistics ring.
#include <cstdio>
#include <cstring>

#include "core/timing/host_time.h"
#include "host/frontend/frontend.h"
#include "host/sdl3/adapter.h"
#include "renderers/vk/vk_internal.h"
#include "state/state.h"

namespace psxvk {

// Puts one picture per call on the window, by the same path whatever its source. Pending drawing
// is flushed, acquire_present opens a command buffer on a swapchain image, the picture is copied
// or scaled into it, and finish_present adds the overlays, submits and presents. A frame that
// cannot be acquired is dropped, and the next call tries again. s_frame_idx selects the slot whose
// fence, semaphores and command buffer serve the frame, and it advances only in finish_present.
// Timings gather in s_perf_cur until record_stats moves them to a ring that vk_perf_json prints.
VkPerfFrame s_perf_cur{};

namespace {

VkPerfFrame s_perf_ring[256];
// Counts every record written rather than holding a position; the position is s_perf_head & 255,
// which relies on the ring having 256 entries.
uint32_t s_perf_head = 0;
// Numbers the records. Unlike s_frame_idx, it is not set back by vk_renderer_shutdown.
int s_present_idx = 0;

// The image and upload buffer for CPU frames, kept between frames and made again when the frame
// size differs from s_cpres_w by s_cpres_h.
VkImage s_cpres_img = VK_NULL_HANDLE;
VkDeviceMemory s_cpres_imem = VK_NULL_HANDLE;
VkBuffer s_cpres_buf = VK_NULL_HANDLE;
VkDeviceMemory s_cpres_mem = VK_NULL_HANDLE;
void* s_cpres_map = nullptr;
int s_cpres_w = 0, s_cpres_h = 0;
VkImageLayout s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;

VkBuffer s_osd_buf = VK_NULL_HANDLE;
VkDeviceMemory s_osd_mem = VK_NULL_HANDLE;
void* s_osd_map = nullptr;
// Size of the overlay buffer in bytes. It grows on demand and returns to 0 when the buffer is
// released.
size_t s_osd_cap = 0;

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

struct Box {
    int x, y, w, h;
};

// Finds the largest centred box of the wanted aspect. For 4:3 on 1920x1080, the full width would
// need a height of 1440, which is too tall, so the height becomes 1080, the width 1440, and x is
// 240. The 64-bit products avoid overflow.
Box letterbox(int force_4_3)
{
    const int W = (int)s_sc_extent.width, H = (int)s_sc_extent.height;
    const int a = force_4_3 ? 4 : s_aspect_num, b = force_4_3 ? 3 : s_aspect_den;
    int h = (int)((long long)W * b / a), w = W;
    if (h > H) {
        h = H;
        w = (int)((long long)H * a / b);
    }
    return Box{(W - w) / 2, (H - h) / 2, w, h};
}

// One acquired frame. The index comes from the driver and names the swapchain image, while the
// slot comes from s_frame_idx and names the sync objects, so the two can differ.
struct Frame {
    VkImage image;
    VkCommandBuffer cb;
    uint32_t index;
    int slot;
};

// On 1, f holds an image and a command buffer that is already recording, and the caller must end
// with finish_present. On 0, nothing was begun and the frame is skipped.
int acquire_present(Frame* f)
{
    if (!s_swapchain) {
        // Not re-created yet (for example while the window had no area): try again.
        p_vkDeviceWaitIdle(s_dev);
        if (!create_swapchain()) return 0;
    }
    // Some drivers (the software rasterizer's X11 path among them) never report a resized window
    // as out of date: a window whose size changed since the swapchain was made counts as such.
    int ww = 0, wh = 0;
    sdl3::SDL_GetWindowSizeInPixels(s_win, &ww, &wh);
    // A window without area does not count as resized, so a working swapchain is not thrown away
    // for it.
    if ((ww != s_sc_win_w || wh != s_sc_win_h) && ww > 0 && wh > 0) {
        p_vkDeviceWaitIdle(s_dev);
        destroy_swapchain();
        // create_swapchain has stored the new window size, so the nested call passes the size test
        // unless the window changed again meanwhile.
        return create_swapchain() ? acquire_present(f) : 0;
    }
    const int slot = (int)(s_frame_idx & 1);
    // The slot's previous submission must be finished before its command buffer is reset and
    // recorded again.
    p_vkWaitForFences(s_dev, 1, &s_fence[slot], VK_TRUE, UINT64_MAX);
    const uint64_t t0 = perf_now_us();
    uint32_t index = 0;
    const VkResult r = p_vkAcquireNextImageKHR(s_dev, s_swapchain, UINT64_MAX, s_sem_acquire[slot], VK_NULL_HANDLE, &index);
    s_perf_cur.acquire_us += (uint32_t)(perf_now_us() - t0);
    // A suboptimal result still delivers an image and signals the semaphore, so the frame has to
    // go on.
    if (r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) {
        // Reset only once an image is held. If it were reset before a failed acquire, nothing
        // would be submitted to signal it, and the next frame, using the same slot, would wait
        // forever.
        p_vkResetFences(s_dev, 1, &s_fence[slot]);
        p_vkResetCommandBuffer(s_cmd[slot], 0);
        VkCommandBufferBeginInfo bi{};
        bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        p_vkBeginCommandBuffer(s_cmd[slot], &bi);
        *f = Frame{s_sc_images[index], s_cmd[slot], index, slot};
        return 1;
    }
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        p_vkDeviceWaitIdle(s_dev);
        destroy_swapchain();
        // The result can be ignored: if creation fails, s_swapchain stays null and the next call
        // tries again at the top.
        create_swapchain();
    }
    return 0;
}

// The swapchain image made ready for transfers, black unless `covered` (a picture fills it).
void clear_swapchain(const Frame& f, bool covered = false)
{
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // An undefined old layout discards the previous contents, so a new image and one already
    // presented are handled alike.
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = f.image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(f.cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &b);
    // The contents are undefined at this point, so covered may be true only if the picture writes
    // every pixel.
    if (covered) return;
    VkClearColorValue black{};
    black.float32[3] = 1.0f;
    const VkImageSubresourceRange r{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(f.cb, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &r);
}

// True if a picture will cover the whole swapchain image. An empty source gives false, because
// blit_to draws nothing for it and the clear must then supply the black.
bool fills(int sx0, int sy0, int sx1, int sy1, Box d)
{
    return sx1 > sx0 && sy1 > sy0 && d.x == 0 && d.y == 0 && d.w == (int)s_sc_extent.width &&
           d.h == (int)s_sc_extent.height;
}

void blit_to(const Frame& f, VkImage src, int sx0, int sy0, int sx1, int sy1, Box d, int linear)
{
    // An empty source or box draws nothing. Otherwise src must already be in the transfer source
    // layout and the swapchain image in the transfer destination layout.
    if (sx1 <= sx0 || sy1 <= sy0 || d.w <= 0 || d.h <= 0) return;
    // A copy can neither scale, convert nor clip, so the format and size must match and the box
    // must lie inside the image. A 640x480 source in a 640x480 box qualifies; in a 1440x1080 box
    // it takes the blit below.
    if (s_sc_format == kColourFormat && sx1 - sx0 == d.w && sy1 - sy0 == d.h && d.x >= 0 && d.y >= 0 &&
        d.x + d.w <= (int)s_sc_extent.width && d.y + d.h <= (int)s_sc_extent.height) {
        // Shown at its own size: a copy, which a software driver does without a draw.
        const VkImageCopy c{{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {sx0, sy0, 0}, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                            {d.x, d.y, 0}, {(uint32_t)d.w, (uint32_t)d.h, 1}};
        p_vkCmdCopyImage(f.cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                         &c);
        return;
    }
    VkImageBlit b{};
    b.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    b.srcOffsets[0] = {sx0, sy0, 0};
    b.srcOffsets[1] = {sx1, sy1, 1};
    b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    b.dstOffsets[0] = {d.x, d.y, 0};
    b.dstOffsets[1] = {d.x + d.w, d.y + d.h, 1};
    p_vkCmdBlitImage(f.cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                     &b, linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
}

// The pixels are borrowed: draw_overlays copies them into its own buffer and does not free them.
struct Overlay {
    const uint32_t* px;
    int w, h;
    int x, y, cw, ch;  // placement, clipped size
    int src_row;       // first source row shown
};

void draw_overlays(const Frame& f)
{
    // One entry for each of the four sources below, as each calls take once.
    Overlay ov[4];
    int n = 0;
    const int W = (int)s_sc_extent.width, H = (int)s_sc_extent.height;
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    // Takes the overlay that the call given as `ok` has just written into px, w and h: they are
    // read here, after that call, never beside it as arguments of the same call (whose order of
    // evaluation is not set).
    auto take = [&](bool ok) {
        if (!ok || !px || w <= 0 || h <= 0) return false;
        ov[n++] = Overlay{px, w, h, 0, 0, 0, 0, 0};
        return true;
    };
    if (take(host_osd_image(&px, &w, &h))) {
        Overlay& o = ov[n - 1];
        o.x = 8;
        o.y = 8;
        // In a very small window the clipped size can drop to zero or below; the copy further down
        // skips such an overlay.
        o.cw = W < w + 8 ? W - 8 : w;
        o.ch = H < h + 8 ? H - 8 : h;
    }
    if (take(host_osd_volume_image(&px, &w, &h))) {
        Overlay& o = ov[n - 1];
        // Sits 8 pixels from the right edge: with W 1280 and w 40, x is 1232. If it does not fit,
        // it starts at 8 and is cut on the right.
        o.x = w + 8 < W ? W - w - 8 : 8;
        o.cw = imin(w, W - o.x);
        o.y = h < H ? (H - h) / 2 : 8;
        o.ch = imin(h, H - o.y);
    }
    if (take(psx_rewind_overlay_image(&px, &w, &h) != 0)) {
        Overlay& o = ov[n - 1];
        o.x = w < W ? (W - w) / 2 : 0;
        o.cw = imin(w, W - o.x);
        float s = psx_rewind_slide();
        s = s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : s;
        // The panel rises from the bottom edge, showing its top v rows. With h 200 and a slide of
        // 0.5, v is 100 and the panel starts at H - 100; at 0 it has no rows and is not copied.
        const int v = (int)((float)h * s + 0.5f);
        o.y = H - v;
        o.ch = imin(v, H);
        if (o.y < 0) o.y = 0;
    }
    if (take(psx_savestate_menu_overlay_image(&px, &w, &h) != 0)) {
        Overlay& o = ov[n - 1];
        o.x = w < W ? (W - w) / 2 : 0;
        o.y = h < H ? (H - h) / 2 : 0;
        o.cw = imin(w, W - o.x);
        o.ch = imin(h, H - o.y);
    }
    // A buffer copy moves the bytes unconverted, so overlays appear only on swapchains with this
    // channel order.
    if (n && (s_sc_format == VK_FORMAT_B8G8R8A8_UNORM || s_sc_format == VK_FORMAT_B8G8R8A8_SRGB)) {
        size_t total = 0;
        // Counts the full images, not the clipped parts, because every overlay is stored whole.
        for (int i = 0; i < n; ++i) total += (size_t)ov[i].w * ov[i].h * 4;
        bool ok = true;
        if (s_osd_cap < total) {
            // Earlier frames may still be reading the old buffer, so the queue is drained before
            // it is destroyed.
            p_vkQueueWaitIdle(s_queue);
            if (s_osd_buf) staging_destroy(s_osd_buf, s_osd_mem);
            s_osd_buf = VK_NULL_HANDLE;
            s_osd_cap = 0;
            // If this fails, the capacity stays 0: this frame goes out without overlays and the
            // next one tries again.
            ok = make_staging(total, &s_osd_buf, &s_osd_mem, &s_osd_map) != 0;
            if (ok) s_osd_cap = total;
        }
        if (ok) {
            size_t off = 0;
            for (int i = 0; i < n; ++i) {
                const Overlay& o = ov[i];
                const size_t bytes = (size_t)o.w * o.h * 4;
                std::memcpy(static_cast<uint8_t*>(s_osd_map) + off, o.px, bytes);
                if (o.cw >= 1 && o.ch >= 1) {
                    // The row length is the full width, so a clipped overlay takes the left cw
                    // pixels of each row and steps over the rest.
                    const VkBufferImageCopy r{off, (uint32_t)o.w, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {o.x, o.y, 0},
                                              {(uint32_t)o.cw, (uint32_t)o.ch, 1}};
                    p_vkCmdCopyBufferToImage(f.cb, s_osd_buf, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r);
                }
                off += bytes;
            }
        }
    }
    // Runs for each presented frame, whether or not an overlay was drawn.
    host_osd_present_done();
}

// Clears s_perf_cur after storing it. Time spent on skipped frames is not recorded separately and
// ends up in the next record.
void record_stats()
{
    s_perf_cur.f = (uint32_t)s_present_idx++;
    s_perf_cur.qpc = psx_host_perf_counter();
    s_perf_ring[s_perf_head & 255] = s_perf_cur;
    ++s_perf_head;
    s_perf_cur = VkPerfFrame{};
}

// Closes what acquire_present opened. The swapchain image must be in the transfer destination
// layout, where clear_swapchain puts it.
void finish_present(const Frame& f)
{
    draw_overlays(f);
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = f.image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(f.cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &b);
    p_vkEndCommandBuffer(f.cb);
    // Holds back the transfer and colour output stages until the acquired image is available;
    // earlier stages may start sooner.
    const VkPipelineStageFlags wait = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &s_sem_acquire[f.slot];
    si.pWaitDstStageMask = &wait;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &f.cb;
    si.signalSemaphoreCount = 1;
    si.pSignalSemaphores = &s_sem_render[f.slot];
    // The fence signals when this command buffer is done, which is what acquire_present waits for
    // when the slot comes round again. The render semaphore makes the present wait for the same
    // work.
    p_vkQueueSubmit(s_queue, 1, &si, s_fence[f.slot]);
    VkPresentInfoKHR pi{};
    pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &s_sem_render[f.slot];
    pi.swapchainCount = 1;
    pi.pSwapchains = &s_swapchain;
    pi.pImageIndices = &f.index;
    const uint64_t t0 = perf_now_us();
    p_vkQueuePresentKHR(s_queue, &pi);
    s_perf_cur.present_us += (uint32_t)(perf_now_us() - t0);
    ++s_frame_idx;
    // The frame's drawing went to the queue ahead of this picture: its buffers and rings are
    // free again once both are done.
    vk_gpu_sync_internal();
    record_stats();
}

void prepare_gpu()
{
    // The drawing is handed to the queue without waiting for it: acquiring the swapchain image
    // and recording the picture overlap it, and the picture's commands follow it on the queue.
    flush_cpu_upload();
    // Both batches must be flushed before work_submit, or their drawing would miss the submission
    // that precedes the picture.
    flush_tex_batch();
    flush_geometry();
    work_submit();
}

void present_black()
{
    prepare_gpu();
    Frame f;
    // The game's drawing has been submitted by now, so a failed acquire loses only the picture.
    if (!acquire_present(&f)) return;
    clear_swapchain(f);
    finish_present(f);
}

}  // namespace

// The GPU must be idle. Clearing the handles and sizes makes the next CPU frame or overlay create
// its objects anew.
void present_free_all()
{
    if (s_cpres_img) p_vkDestroyImage(s_dev, s_cpres_img, nullptr);
    if (s_cpres_imem) p_vkFreeMemory(s_dev, s_cpres_imem, nullptr);
    if (s_cpres_buf) staging_destroy(s_cpres_buf, s_cpres_mem);
    s_cpres_img = VK_NULL_HANDLE;
    s_cpres_imem = VK_NULL_HANDLE;
    s_cpres_buf = VK_NULL_HANDLE;
    s_cpres_mem = VK_NULL_HANDLE;
    s_cpres_w = s_cpres_h = 0;
    s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (s_osd_buf) staging_destroy(s_osd_buf, s_osd_mem);
    s_osd_buf = VK_NULL_HANDLE;
    s_osd_mem = VK_NULL_HANDLE;
    s_osd_cap = 0;
}

}  // namespace psxvk

using namespace psxvk;

// Returns 0 only without a ready context. A frame dropped by a failed acquire still returns 1.
extern "C" int vk_renderer_present_vram(int x, int y, int width, int height, int linear, int force_4_3)
{
    if (s_ctx_ok != 1) return 0;
    prepare_gpu();
    Frame f;
    if (!acquire_present(&f)) return 1;
    const int S = s_scale;
    // The source stays inside the image: a rectangle past the right or bottom edge is clipped.
    const int sx0 = imax(x, 0) * S, sy0 = imax(y, 0) * S;
    // The VRAM is 1024 by 512 native pixels, and s_scale turns them into image pixels: at scale 2,
    // 320x240 from the origin becomes 640x480. A rectangle wholly outside gives an empty source
    // and a black picture.
    const int sx1 = imin(x + width, 1024) * S, sy1 = imin(y + height, 512) * S;
    const Box d = letterbox(force_4_3);
    clear_swapchain(f, fills(sx0, sy0, sx1, sy1, d));
    blit_to(f, s_vram_img, sx0, sy0, sx1, sy1, d, linear);
    finish_present(f);
    return 1;
}

extern "C" int vk_renderer_present_wide(int display_x, int display_y, int height, int linear)
{
    if (s_ctx_ok != 1 || !s_ready || s_wide_w < 1) return 0;
    int i = 0;
    while (i < 4 && !(s_wide_img[i] && s_wide_base[i] == display_x)) ++i;
    if (i == 4) return 0;
    prepare_gpu();
    Frame f;
    if (!acquire_present(&f)) return 1;
    clear_swapchain(f);
    img_to(f.cb, s_wide_img[i], &s_wide_layout[i], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    const int W = (int)s_sc_extent.width, H = (int)s_sc_extent.height;
    // The width left after taking the offset off both sides, or the whole surface if nothing would
    // remain.
    const int vis = s_wide_w - 2 * s_wide_offset >= 1 ? s_wide_w - 2 * s_wide_offset : s_wide_w;
    // Sizes the box so that the vis part keeps 4:3 and the margins add extra width. With s_wide_w
    // 480, offset 80 and a 1920x1080 window, vis is 320 and h is 960: the middle 320 columns cover
    // 1280x960, and the box starts at y 60.
    int h = (int)((long long)W * 3 * vis / (4LL * s_wide_w)), w = W;
    if (h > H) {
        h = H;
        w = (int)(4LL * s_wide_w * H / (3LL * vis));
    }
    const Box d{(W - w) / 2, (H - h) / 2, w, h};
    const int S = s_scale;
    blit_to(f, s_wide_img[i], 0, imax(display_y * S, 0), S * s_wide_w, imin((display_y + height) * S, 512 * S), d,
            linear);
    // Returns the surface to the layout for drawing, with its tracker updated in the same order as
    // the commands.
    img_to(f.cb, s_wide_img[i], &s_wide_layout[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    finish_present(f);
    return 1;
}

extern "C" void vk_renderer_present_cpu(const uint32_t* pixels, int width, int height, int linear, int force_4_3)
{
    // Unusable input shows black instead of leaving the last picture up; without a context nothing
    // happens.
    if (!pixels || width < 1 || height < 1 || s_ctx_ok != 1) {
        if (s_ctx_ok == 1) present_black();
        return;
    }
    flush_tex_batch();
    flush_geometry();
    vk_gpu_sync_internal();
    if (width != s_cpres_w || height != s_cpres_h) {
        // The old image and buffer may still be in use by submitted work, so the queue is drained
        // before they are destroyed.
        p_vkQueueWaitIdle(s_queue);
        if (s_cpres_img) p_vkDestroyImage(s_dev, s_cpres_img, nullptr);
        if (s_cpres_imem) p_vkFreeMemory(s_dev, s_cpres_imem, nullptr);
        if (s_cpres_buf) staging_destroy(s_cpres_buf, s_cpres_mem);
        s_cpres_img = VK_NULL_HANDLE;
        s_cpres_imem = VK_NULL_HANDLE;
        s_cpres_buf = VK_NULL_HANDLE;
        s_cpres_w = s_cpres_h = 0;
        if (!make_staging((VkDeviceSize)width * height * 4, &s_cpres_buf, &s_cpres_mem, &s_cpres_map)) {
            // The stored size is 0 by now, so after either failure below the next frame tries the
            // allocation again.
            s_cpres_buf = VK_NULL_HANDLE;
            present_black();
            return;
        }
        if (!make_image(VK_FORMAT_B8G8R8A8_UNORM, (uint32_t)width, (uint32_t)height,
                        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                        &s_cpres_img, &s_cpres_imem, nullptr)) {
            staging_destroy(s_cpres_buf, s_cpres_mem);
            s_cpres_buf = VK_NULL_HANDLE;
            present_black();
            return;
        }
        s_cpres_w = width;
        s_cpres_h = height;
        // A new image has no defined contents or layout, so the tracker must forget the old one.
        s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    }
    // Expects tightly packed rows of 32-bit pixels; the zero row length in the copy below relies
    // on the same packing.
    std::memcpy(s_cpres_map, pixels, (size_t)width * height * 4);
    Frame f;
    if (!acquire_present(&f)) return;
    img_to(f.cb, s_cpres_img, &s_cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkBufferImageCopy r{0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0},
                              {(uint32_t)width, (uint32_t)height, 1}};
    p_vkCmdCopyBufferToImage(f.cb, s_cpres_buf, s_cpres_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r);
    img_to(f.cb, s_cpres_img, &s_cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    clear_swapchain(f);
    Box d = letterbox(force_4_3);
    // Short frames keep their line height against a 240-line picture instead of being stretched.
    // With 224 lines in a box 960 high, dh is 896 and the picture moves down by 32.
    if (height <= 239) {
        const int dh = imax(height * d.h / 240, 1);
        d.y += (d.h - dh) / 2;
        d.h = dh;
    }
    blit_to(f, s_cpres_img, 0, 0, width, height, d, linear);
    finish_present(f);
    // The next call writes straight into the same mapped buffer, so this frame's copy must have
    // finished reading it.
    p_vkQueueWaitIdle(s_queue);
}

extern "C" void vk_renderer_present_blank(void)
{
    if (s_ctx_ok != 1) return;
    present_black();
}

// Writes the newest records, oldest first, as a JSON array and returns its length without the
// terminating zero. The minimum size of 3 is just enough for an empty array and that zero.
extern "C" size_t vk_perf_json(char* buffer, size_t size, int count)
{
    if (!buffer || size < 3) return 0;
    uint32_t n = count < 0 ? 0u : (uint32_t)count;
    if (n > s_perf_head) n = s_perf_head;
    if (n > 256) n = 256;
    size_t len = 0;
    buffer[len++] = '[';
    for (uint32_t k = 0; k < n; ++k) {
        if (k > 0 && len + 256 >= size) break;
        if (len + 256 > size) break;  // room for one record and the closing bracket is checked first
        // With s_perf_head at 300 and n at 10, this reads records 290 to 299, at positions 34 to
        // 43 of the ring.
        const VkPerfFrame& r = s_perf_ring[(s_perf_head - n + k) & 255];
        const int w = std::snprintf(
            buffer + len, size - len,
            "%s{\"f\":%u,\"qpc\":%llu,\"wait_us\":%u,\"acquire_us\":%u,\"present_us\":%u,\"alloc\":%u,\"alloc_kb\":%u,"
            "\"oneshot\":%u,\"submit\":%u,\"sync\":%u,\"pack\":%u,\"blit\":%u,\"upload\":%u,\"copy\":%u,\"geo\":%u,"
            "\"tex\":%u,\"wide\":%u,\"wclr\":%u}",
            k ? "," : "", r.f, (unsigned long long)r.qpc, r.wait_us, r.acquire_us, r.present_us, r.alloc, r.alloc_kb,
            r.oneshot, r.submit, r.sync, r.pack, r.blit, r.upload, r.copy, r.geo, r.tex, r.wide, r.wclr);
        // A record that did not fit is dropped whole: len has not moved, so the closing bracket
        // overwrites its start.
        if (w < 0 || (size_t)w >= size - len) break;
        len += (size_t)w;
    }
    if (len + 1 < size) {
        buffer[len++] = ']';
        buffer[len] = 0;
    }
    return len;
}
