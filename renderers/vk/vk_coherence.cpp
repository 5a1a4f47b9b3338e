// Keeping the CPU VRAM and the GPU images coherent: the upload queue and its blit into the scaled
// image, the staging-buffer cache, the flat and textured batch flushes, packing the scaled image
// into the raw mirror, the whole-VRAM read-back and the work synchronisation.
#include <chrono>
#include <cstring>

#include "gpu/gpu.h"
#include "renderers/vk/vk_internal.h"
#include "state/state.h"

namespace psxvk {

// Moves pixels between the 16-bit CPU VRAM and the GPU's scaled image and raw mirror. CPU writes
// queue as rectangles, and flush_cpu_upload copies them into both images after drawing the batches
// already waiting. Batches share one open render pass while the drawing area stays the same.
// ensure_cpu runs the other way: it flushes uploads and batches, packs the scaled image into the
// mirror, waits, then copies the mirror into s_vram. Commands gather in s_work_cb until
// vk_gpu_sync_internal submits them, waits, and recycles staging buffers, descriptor sets and
// vertex space.
uint16_t* s_vram = nullptr;
// Rectangles have inclusive corners, so a single pixel has x0 == x1 and y0 == y1.
UploadRect s_up_rects[64];
int s_up_nrects = 0;
// Next unused set in the blit descriptor ring. It goes back to 0 only where the recorded work has
// been waited for, or on a reset.
int s_ds_blit_idx = 0;
// Base is the first vertex not yet drawn and count is how many wait there. A flush moves the base
// past its vertices, because the recorded draw still reads them from the mapped buffer.
int s_vbase = 0, s_vcount = 0, s_tbase = 0, s_tcount = 0;
// A semi value of -1 means opaque. Values from 0 up select a blend mode and are passed to
// get_pipeline plus one.
int s_geo_semi = -1, s_geo_mask = 0, s_geo_check = 0;
int s_tb_semi = -1, s_tb_mask = 0, s_tb_check = 0, s_tb_filter = 0, s_tb_twin[4] = {0, 0, 0, 0};
// Drawing area with inclusive edges, initially the whole 1024x512 VRAM.
int s_da_x1 = 0, s_da_y1 = 0, s_da_x2 = 1023, s_da_y2 = 511;
// s_geo_bbox bounds the flat batch being gathered. s_pack_dirty is the region where the scaled
// image is newer than the raw mirror, and it grows until pack_flush takes it.
Rect s_geo_bbox{}, s_pack_dirty{};
// s_gpu_dirty means the images may hold pixels that s_vram lacks, and ensure_cpu does nothing
// while it is 0.
uint8_t s_geo_mirror_suppress = 0, s_gpu_dirty = 0;

namespace {

// A slot with a null buffer is free. size is the size asked for, not the possibly larger
// allocation, and map stays valid for as long as the buffer lives.
struct StagingBuffer {
    VkBuffer buffer;
    VkDeviceMemory memory;
    VkDeviceSize size;
    void* map;
    int in_use;
};
StagingBuffer s_staging_cache[16];
// Staging buffers that recorded commands still read. They return to the cache only in
// vk_gpu_sync_internal, after the wait.
VkBuffer s_pending_buf[1024];
VkDeviceMemory s_pending_mem[1024];
int s_pending_n = 0;
// Work command buffers submitted since the last wait: freed once the queue has run them (a pool
// reset only returns them to the initial state, each one keeping its allocation).
constexpr int kSubmittedMax = 64;
VkCommandBuffer s_submitted[kSubmittedMax];
int s_submitted_n = 0;

// The queue must have finished with every listed buffer, so both callers wait for it to go idle
// first. The count test matters because Vulkan does not accept a free of zero command buffers.
void free_submitted()
{
    if (s_submitted_n) p_vkFreeCommandBuffers(s_dev, s_work_pool, (uint32_t)s_submitted_n, s_submitted);
    s_submitted_n = 0;
}

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

// The member order must match the shader's push constant block. pad places rect at byte 32, a
// multiple of 16 as a four-component vector needs.
struct BlitPush {
    float shift;
    int32_t stp_pass, maskset, src_div, src_off[2], pad[2], rect[4];
};
// walk: the target's scale when its triangles are walked (the scaled VRAM target), else 0.
struct TexPush {
    // xoff and xhalf map x to the target: 0 and 512 for the 1024-wide VRAM, or a shift and half
    // the width for a wide surface. pad brings twin to byte 32.
    float shift, xoff, xhalf;
    int32_t semipass, maskset, filter, walk, pad, twin[4];
};
struct GeoPush {
    float shift, xoff, xhalf;
    int32_t walk;
};
// Catches a member added or resized on this side only, which would shift the values the shaders
// read.
static_assert(sizeof(BlitPush) == 48 && sizeof(TexPush) == 48 && sizeof(GeoPush) == 16, "push blocks");
constexpr VkShaderStageFlags kGeoStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

void vram_to_attachment(VkCommandBuffer cb)
{
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
}

// The open batch pass and its area (the drawing area when it began).
uint8_t s_main_open = 0;
Rect s_main_area{};

}  // namespace

// An invalid rectangle counts as empty and takes the new bounds as they are. Otherwise its stale
// corners would stretch the union.
void rect_union(Rect& r, int x0, int y0, int x1, int y1)
{
    if (!r.valid) {
        r = Rect{1, x0, y0, x1, y1};
        return;
    }
    r.x0 = imin(r.x0, x0);
    r.y0 = imin(r.y0, y0);
    r.x1 = imax(r.x1, x1);
    r.y1 = imax(r.y1, y1);
}

// ---- staging buffers ----

int make_staging(VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory, void** map)
{
    int best = -1;
    for (int i = 0; i < 16; ++i) {
        const StagingBuffer& e = s_staging_cache[i];
        if (!e.buffer || e.in_use || e.size < size) continue;
        // Best fit: the smallest idle buffer that is large enough, which leaves the big ones for
        // big requests such as the 1 MB read-back.
        if (best < 0 || e.size < s_staging_cache[best].size) best = i;
    }
    if (best >= 0) {
        StagingBuffer& e = s_staging_cache[best];
        e.in_use = 1;
        *buffer = e.buffer;
        *memory = e.memory;
        *map = e.map;
        return 1;
    }
    VkBufferCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    ci.size = size;
    ci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer b = VK_NULL_HANDLE;
    if (p_vkCreateBuffer(s_dev, &ci, nullptr, &b) != VK_SUCCESS) return 0;
    VkMemoryRequirements req;
    p_vkGetBufferMemoryRequirements(s_dev, b, &req);
    // Host-coherent memory lets the CPU write and read through the mapping with no explicit flush
    // or invalidate.
    const int type =
        find_memory(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = (uint32_t)type;
    VkDeviceMemory m = VK_NULL_HANDLE;
    // A negative type means no suitable memory exists. It is tested first, so the cast index above
    // never reaches the allocation.
    if (type < 0 || p_vkAllocateMemory(s_dev, &ai, nullptr, &m) != VK_SUCCESS) {
        p_vkDestroyBuffer(s_dev, b, nullptr);
        return 0;
    }
    void* p = nullptr;
    if (p_vkBindBufferMemory(s_dev, b, m, 0) != VK_SUCCESS || p_vkMapMemory(s_dev, m, 0, VK_WHOLE_SIZE, 0, &p) != VK_SUCCESS) {
        p_vkDestroyBuffer(s_dev, b, nullptr);
        p_vkFreeMemory(s_dev, m, nullptr);
        return 0;
    }
    // With all 16 slots taken the buffer stays out of the cache. staging_release then finds no
    // entry for it and destroys it instead of keeping it for reuse.
    for (auto& e : s_staging_cache)
        if (!e.buffer) {
            e = StagingBuffer{b, m, size, p, 1};
            break;
        }
    ++s_perf_cur.alloc;
    s_perf_cur.alloc_kb += (uint32_t)(size >> 10);
    *buffer = b;
    *memory = m;
    *map = p;
    return 1;
}

// Only for buffers the GPU has finished with, since the next make_staging may hand the same memory
// out and overwrite it at once.
void staging_release(VkBuffer buffer, VkDeviceMemory memory)
{
    for (auto& e : s_staging_cache)
        if (e.buffer == buffer && e.memory == memory) {
            e.in_use = 0;
            return;
        }
    p_vkUnmapMemory(s_dev, memory);
    p_vkDestroyBuffer(s_dev, buffer, nullptr);
    p_vkFreeMemory(s_dev, memory, nullptr);
}

// Unlike staging_release, this frees the Vulkan objects even for a cached buffer and empties its
// slot for a later allocation.
void staging_destroy(VkBuffer buffer, VkDeviceMemory memory)
{
    for (auto& e : s_staging_cache)
        if (e.buffer == buffer && e.memory == memory) {
            if (e.map) p_vkUnmapMemory(s_dev, memory);
            e = StagingBuffer{};
            p_vkDestroyBuffer(s_dev, buffer, nullptr);
            p_vkFreeMemory(s_dev, memory, nullptr);
            return;
        }
    p_vkUnmapMemory(s_dev, memory);
    p_vkDestroyBuffer(s_dev, buffer, nullptr);
    p_vkFreeMemory(s_dev, memory, nullptr);
}

// Ignores in_use, so no submitted work may still be using a buffer when this runs.
void staging_destroy_all()
{
    for (auto& e : s_staging_cache)
        if (e.buffer) staging_destroy(e.buffer, e.memory);
}

// Parks a buffer that recorded commands read until the next sync. A full list forces that sync,
// which empties it and makes room for this entry.
void pending_release(VkBuffer buffer, VkDeviceMemory memory)
{
    if (s_pending_n >= 1024) vk_gpu_sync_internal();
    s_pending_buf[s_pending_n] = buffer;
    s_pending_mem[s_pending_n] = memory;
    ++s_pending_n;
}

// Hands out a set pointing at the view. A set may not be rewritten while recorded or running
// commands use it, so the ring restarts only through a sync. That sync submits s_work_cb, so a
// caller holding the command buffer must fetch a new one.
VkDescriptorSet next_blit_set(VkImageView view)
{
    if (s_ds_blit_idx >= 64) vk_gpu_sync_internal();
    VkDescriptorSet set = s_ds_blit_ring[s_ds_blit_idx++];
    const VkDescriptorImageInfo ii{s_samp, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &ii;
    p_vkUpdateDescriptorSets(s_dev, 1, &w, 0, nullptr);
    return set;
}

// ---- the main render pass ----

void main_pass_begin(VkCommandBuffer cb, const Rect& area)
{
    const int S = s_scale;
    VkImageMemoryBarrier b[2]{};
    b[0].sType = b[1].sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b[0].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].oldLayout = b[0].newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    b[0].srcQueueFamilyIndex = b[0].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b[0].image = s_ds_img;
    b[0].subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    b[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].oldLayout = b[1].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    b[1].srcQueueFamilyIndex = b[1].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b[1].image = s_vram_img;
    b[1].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // Both in one call: each barrier call ends a scene on a software rasterizer.
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                               VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           0, 0, nullptr, 0, nullptr, 2, b);
    // The pass covers the area given (the batches' drawing area, an upload's or a copy's
    // rectangles), not the whole scaled image: a software rasterizer's work per pass grows with
    // its area. The scissor starts as the same rectangle.
    const int x0 = imax(area.x0, 0), y0 = imax(area.y0, 0);
    const int x1 = imin(area.x1, 1023), y1 = imin(area.y1, 511);
    // Vulkan requires a render area of at least one pixel, so an empty area becomes 1x1 and the
    // scissor below is set to zero size to keep draws out.
    const bool empty = !area.valid || x1 < x0 || y1 < y0;
    const int w = empty ? 1 : x1 - x0 + 1, h = empty ? 1 : y1 - y0 + 1;
    // Inclusive VRAM corners become a scaled offset and size: 0..319 by 0..239 at scale 4 gives
    // 1280x960.
    const VkRect2D ra{{empty ? 0 : x0 * S, empty ? 0 : y0 * S}, {(uint32_t)(w * S), (uint32_t)(h * S)}};
    VkRenderPassBeginInfo rb{};
    rb.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rb.renderPass = s_rpass;
    rb.framebuffer = s_fbo;
    rb.renderArea = ra;
    p_vkCmdBeginRenderPass(cb, &rb, VK_SUBPASS_CONTENTS_INLINE);
    // The viewport spans the whole scaled VRAM whatever the area, so vertex positions map the same
    // way in each pass.
    const VkViewport vp{0.0f, 0.0f, (float)(1024 * S), (float)(512 * S), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    VkRect2D sc = ra;
    if (empty) sc.extent = {0, 0};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

// A drawing area whose right or bottom edge lies before its left or top edge comes back invalid,
// and main_pass_begin then clips everything.
Rect draw_area_rect()
{
    Rect r{1, imax(s_da_x1, 0), imax(s_da_y1, 0), imin(s_da_x2, 1023), imin(s_da_y2, 511)};
    if (r.x1 < r.x0 || r.y1 < r.y0) r.valid = 0;
    return r;
}

// Does nothing when no batch pass is open. After ending the pass it leaves the VRAM image in the
// transfer source layout, the same one uploads and packs leave it in.
void main_pass_close()
{
    if (!s_main_open) return;
    s_main_open = 0;
    // With no command buffer there is nothing to record into, so clearing the flag is enough.
    if (!s_work_cb) return;
    p_vkCmdEndRenderPass(s_work_cb);
    img_to(s_work_cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
}

// Returns a command buffer inside the VRAM pass, or null when none can be started. The open pass
// is reused only if the drawing area is unchanged, because the render area and scissor were fixed
// from it.
VkCommandBuffer batch_pass()
{
    // Draws in one subpass keep their order for blending and the stencil, so consecutive batches
    // need no pass (and no scene on a software rasterizer) of their own. Everything that reads
    // or writes the images otherwise (uploads, copies, the pack, read-back, presentation, the
    // wide surfaces) goes through begin_oneshot, which ends the pass; the textured batches' raw
    // mirror is only written there, so it is always readable inside the pass.
    const Rect area = draw_area_rect();
    if (s_main_open && s_work_cb && s_raw_layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL &&
        area.valid == s_main_area.valid && area.x0 == s_main_area.x0 && area.y0 == s_main_area.y0 &&
        area.x1 == s_main_area.x1 && area.y1 == s_main_area.y1)
        return s_work_cb;
    VkCommandBuffer cb = begin_oneshot();
    if (!cb) return cb;
    // Layout changes come before the pass begins, since img_to records barriers that do not belong
    // inside it.
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vram_to_attachment(cb);
    main_pass_begin(cb, area);
    s_main_open = 1;
    s_main_area = area;
    return cb;
}

// ---- the upload queue ----

void up_add(int x0, int y0, int x1, int y1)
{
    x1 = imin(x1, 1023);
    y1 = imin(y1, 511);
    if (x1 < x0 || y1 < y0) return;
    for (int i = 0; i < s_up_nrects; ++i) {
        UploadRect& e = s_up_rects[i];
        if (x0 >= e.x0 && y0 >= e.y0 && x1 <= e.x1 && y1 <= e.y1) return;
        // The new rectangle swallows this entry. Other entries it also covers stay queued and
        // merely upload the same pixels again.
        if (e.x0 >= x0 && e.y0 >= y0 && e.x1 <= x1 && e.y1 <= y1) {
            e = UploadRect{1, x0, y0, x1, y1};
            return;
        }
        // Same rows and touching or overlapping columns: 0..63 queued and 64..127 added become
        // 0..127. The next test does the same for stacked rectangles.
        if (e.y0 == y0 && e.y1 == y1 && x1 + 1 >= e.x0 && e.x1 >= x0 - 1) {
            e.x0 = imin(e.x0, x0);
            e.x1 = imax(e.x1, x1);
            return;
        }
        if (e.x0 == x0 && e.x1 == x1 && y1 + 1 >= e.y0 && e.y1 >= y0 - 1) {
            e.y0 = imin(e.y0, y0);
            e.y1 = imax(e.y1, y1);
            return;
        }
    }
    if (s_up_nrects == 64) {
        // Before the renderer is ready nothing can be flushed, so the full queue collapses into
        // one bounding rectangle. It may cover extra pixels, but those also come from s_vram.
        if (!s_ready) {
            UploadRect u{1, x0, y0, x1, y1};
            for (int i = 0; i < 64; ++i) {
                u.x0 = imin(u.x0, s_up_rects[i].x0);
                u.y0 = imin(u.y0, s_up_rects[i].y0);
                u.x1 = imax(u.x1, s_up_rects[i].x1);
                u.y1 = imax(u.y1, s_up_rects[i].y1);
            }
            s_up_rects[0] = u;
            s_up_nrects = 1;
            return;
        }
        flush_cpu_upload();
    }
    s_up_rects[s_up_nrects++] = UploadRect{1, x0, y0, x1, y1};
}

// VRAM wraps at both edges, so a transfer splits into up to four rectangles. With x = 1000 and
// width = 100, the first covers columns 1000..1023 and the second 0..75 (1000 + 100 - 1025).
void up_add_transfer(int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0) return;
    x &= 0x3FF;
    y &= 0x1FF;
    const int w = imin(width, 1024), h = imin(height, 512);
    const int mx1 = imin(x + w, 1024) - 1, my1 = imin(y + h, 512) - 1;
    up_add(x, y, mx1, my1);
    if (x + w > 1024) up_add(0, y, x + w - 1025, my1);
    if (y + h > 512) up_add(x, 0, mx1, y + h - 513);
    if (x + w > 1024 && y + h > 512) up_add(0, 0, x + w - 1025, y + h - 513);
}

// Sends the queue to the GPU in two forms: raw 16-bit pixels for the mirror, and 32-bit ones for
// the upload image, which is then blitted into the scaled VRAM.
void flush_cpu_upload()
{
    if (s_up_nrects == 0 || !s_ready || !s_vram) return;
    UploadRect q[64];
    const int n = s_up_nrects;
    // The queue is copied out and emptied first, so the batch flushes below start with no uploads
    // pending.
    std::memcpy(q, s_up_rects, sizeof(UploadRect) * (size_t)n);
    s_up_nrects = 0;
    // Primitives gathered before this upload must land first, or they would draw over the new
    // pixels and sample the new texels.
    flush_tex_batch();
    flush_geometry();
    ++s_perf_cur.upload;
    size_t pixels = 0;
    for (int i = 0; i < n; ++i) {
        const size_t c = (size_t)(q[i].x1 - q[i].x0 + 1) * (size_t)(q[i].y1 - q[i].y0 + 1);
        // Rounding up to an even count keeps each rectangle's 16-bit byte offset a multiple of 4.
        // A 3x3 rectangle takes 10 pixels, so the next one starts at byte 20 there and byte 40 in
        // the 32-bit buffer.
        pixels += (c + 1) & ~(size_t)1;
    }
    VkBuffer b16 = VK_NULL_HANDLE, b32 = VK_NULL_HANDLE;
    VkDeviceMemory m16 = VK_NULL_HANDLE, m32 = VK_NULL_HANDLE;
    void *p16 = nullptr, *p32 = nullptr;
    if (!make_staging(pixels * 2, &b16, &m16, &p16)) return;
    if (!make_staging(pixels * 4, &b32, &m32, &p32)) {
        pending_release(b16, m16);
        return;
    }
    VkBufferImageCopy r16[64], r32[64];
    size_t p = 0;
    for (int i = 0; i < n; ++i) {
        const int w = q[i].x1 - q[i].x0 + 1, h = q[i].y1 - q[i].y0 + 1;
        uint16_t* d16 = static_cast<uint16_t*>(p16) + p;
        uint32_t* d32 = static_cast<uint32_t*>(p32) + p;
        for (int y = 0; y < h; ++y) {
            const uint16_t* src = s_vram + (size_t)(q[i].y0 + y) * 1024 + q[i].x0;
            std::memcpy(d16 + (size_t)y * w, src, (size_t)w * 2);
            uint32_t* o = d32 + (size_t)y * w;
            for (int x = 0; x < w; ++x) {
                const uint32_t c = src[x];
                // Each 5-bit channel moves to the top of its byte and bit 15 becomes a full or
                // zero alpha: 0x7FFF gives 0x00F8F8F8 and 0x801F gives 0xFF0000F8.
                o[x] = ((c & 0x1Fu) << 3) | (((c >> 2) & 0xF8u) << 8) | (((c >> 7) & 0xF8u) << 16) |
                       ((c & 0x8000u) ? 0xFF000000u : 0u);
            }
        }
        // The zero row length and image height tell Vulkan the rows are tightly packed, which
        // matches the copy loop above.
        r16[i] = VkBufferImageCopy{p * 2, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {q[i].x0, q[i].y0, 0},
                                   {(uint32_t)w, (uint32_t)h, 1}};
        r32[i] = r16[i];
        r32[i].bufferOffset = p * 4;
        // Must round exactly as the size count does, or the last rectangles would run past the
        // buffers.
        p += ((size_t)w * h + 1) & ~(size_t)1;
    }
    VkCommandBuffer cb = begin_oneshot();
    if (!cb) {
        pending_release(b16, m16);
        pending_release(b32, m32);
        return;
    }
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    p_vkCmdCopyBufferToImage(cb, b16, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, (uint32_t)n, r16);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    p_vkCmdCopyBufferToImage(cb, b32, s_up_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, (uint32_t)n, r32);
    // Set before next_blit_set, whose sync waits for the queue only when this is set. Without the
    // wait, the staging buffers would return to the cache while the copies still read them.
    s_work_pending = 1;
    pending_release(b16, m16);
    pending_release(b32, m32);
    const bool wrapped = s_ds_blit_idx >= 64;
    VkDescriptorSet set = next_blit_set(s_up_view);
    if (wrapped) cb = begin_oneshot();  // the sync submitted the copies; recording goes on in a new buffer
    img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vram_to_attachment(cb);
    Rect area{};
    // One pass covers all rectangles, and the scissor set per rectangle keeps each draw inside its
    // own.
    for (int i = 0; i < n; ++i) rect_union(area, q[i].x0, q[i].y0, q[i].x1, q[i].y1);
    main_pass_begin(cb, area);
    VkPipeline pipe = get_pipeline(2, 0, 0, 0);
    if (pipe) {
        p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &set, 0, nullptr);
        const int S = s_scale;
        for (int i = 0; i < n; ++i) {
            const int x0 = imax(q[i].x0, 0), y0 = imax(q[i].y0, 0);
            const int w = imin(q[i].x1 + 1 - x0, 1024 - x0), h = imin(q[i].y1 + 1 - y0, 512 - y0);
            VkRect2D sc{{x0 * S, y0 * S}, {(uint32_t)(w > 0 ? w * S : 0), (uint32_t)(h > 0 ? h * S : 0)}};
            p_vkCmdSetScissor(cb, 0, 1, &sc);
            ++s_perf_cur.blit;
            // The rectangle's right and bottom edges are exclusive here, hence the + 1.
            BlitPush bp{vk_shift(), 1, 0, S, {0, 0}, {0, 0}, {q[i].x0, q[i].y0, q[i].x1 + 1, q[i].y1 + 1}};
            p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
            p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, 0);
            p_vkCmdPushConstants(cb, s_pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                 sizeof bp, &bp);
            p_vkCmdDraw(cb, 6, 1, 0, 0);
            // The stencil reference is fixed for a whole draw, so the rectangle is drawn a second
            // time to use the value 1, with stp_pass telling the shader which draw it is.
            p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, 1);
            bp.stp_pass = 2;
            p_vkCmdPushConstants(cb, s_pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                 sizeof bp, &bp);
            p_vkCmdDraw(cb, 6, 1, 0, 0);
        }
    }
    p_vkCmdEndRenderPass(cb);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // Set again because a sync inside next_blit_set clears it, and the blit recorded since then
    // still has to be waited for.
    s_work_pending = 1;
    s_gpu_dirty = 1;
}

// ---- batches ----

void flush_geometry()
{
    if (s_vcount <= 0 || !s_ready) return;
    ++s_perf_cur.geo;
    const uint32_t first = (uint32_t)s_vbase, count = (uint32_t)s_vcount;
    s_vbase += s_vcount;
    s_vcount = 0;
    const int blend = s_geo_semi < 0 ? 0 : s_geo_semi + 1;
    // With the mask check on, the pipeline variant (1, or 2 when the mask is also set) carries the
    // state and the reference is 0. With it off, the variant is 0 and the reference is the mask
    // bit itself.
    const int M = s_geo_check ? (s_geo_mask ? 2 : 1) : 0, R = s_geo_check ? 0 : s_geo_mask;
    VkPipeline pipe = get_pipeline(0, blend, M, 0);
    VkCommandBuffer cb = pipe ? batch_pass() : VK_NULL_HANDLE;
    if (cb) {
        p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
        p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, (uint32_t)R);
        GeoPush gp{vk_shift(), 0.0f, 512.0f, s_scale};
        p_vkCmdPushConstants(cb, s_pl_geo, kGeoStages, 0, sizeof gp, &gp);
        const VkDeviceSize off = 0;
        p_vkCmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &off);
        p_vkCmdDraw(cb, count, 1, first, 0);
        if (s_wide_cur >= 0 && !s_geo_mirror_suppress) {
            // Render passes cannot nest, so the VRAM pass ends before the wide one begins. The
            // next batch then opens a new VRAM pass.
            main_pass_close();
            wide_pass_begin(cb);
            p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
            p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, (uint32_t)R);
            // The same vertices are shifted by the surface's offset from its base and scaled to
            // half its width. walk is 0 because this target is not the scaled VRAM.
            GeoPush wp{vk_shift(), (float)(s_wide_offset - s_wide_cur_base), (float)s_wide_w / 2.0f, 0};
            p_vkCmdPushConstants(cb, s_pl_geo, kGeoStages, 0, sizeof wp, &wp);
            p_vkCmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &off);
            p_vkCmdDraw(cb, count, 1, first, 0);
            p_vkCmdEndRenderPass(cb);
        }
        s_work_pending = 1;
    }
    // The suppression lasts for one flushed batch. A call that returns early with no vertices
    // leaves it set.
    s_geo_mirror_suppress = 0;
    if (s_geo_bbox.valid) {
        // Only the part inside both the drawing area and VRAM can have changed, so the bounds are
        // clipped before they enlarge the region to pack.
        const int x0 = imax(s_geo_bbox.x0, imax(s_da_x1, 0)), y0 = imax(s_geo_bbox.y0, imax(s_da_y1, 0));
        const int x1 = imin(s_geo_bbox.x1, imin(s_da_x2, 1023)), y1 = imin(s_geo_bbox.y1, imin(s_da_y2, 511));
        if (x0 <= x1 && y0 <= y1) rect_union(s_pack_dirty, x0, y0, x1, y1);
        s_geo_bbox.valid = 0;
    }
    s_gpu_dirty = 1;
}

namespace {

// Expects an open pass with the texture set and vertex buffer bound. It records one draw when
// opaque (semipass 0) or two over the same vertices when semi-transparent (1, then 2).
void draw_tex_passes(VkCommandBuffer cb, uint32_t first, uint32_t count, float xoff, float xhalf, int walk)
{
    // The stencil follows the written mask bit, which is the mask-set flag for every texel (bit 15
    // of a texel selects blending only): an opaque batch is one pass, a semi-transparent one draws
    // the texels without bit 15 opaque and blends those with it.
    const int check = s_tb_check, set = s_tb_mask;
    const int M = check ? (set ? 2 : 1) : 0, R = check ? 0 : set;
    TexPush tp{vk_shift(), xoff, xhalf, 0, set, s_tb_filter, walk, 0, {s_tb_twin[0], s_tb_twin[1], s_tb_twin[2], s_tb_twin[3]}};
    const bool semi = s_tb_semi >= 0;
    VkPipeline p1 = get_pipeline(1, 0, M, 0, s_tb_filter);
    VkPipeline p2 = semi ? get_pipeline(1, s_tb_semi + 1, M, 0, s_tb_filter) : VK_NULL_HANDLE;
    const VkShaderStageFlags st = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    if (p1) {
        tp.semipass = semi ? 1 : 0;
        p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p1);
        p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, (uint32_t)R);
        p_vkCmdPushConstants(cb, s_pl_tex, st, 0, sizeof tp, &tp);
        p_vkCmdDraw(cb, count, 1, first, 0);
    }
    if (p2) {
        tp.semipass = 2;
        p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p2);
        p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, (uint32_t)R);
        p_vkCmdPushConstants(cb, s_pl_tex, st, 0, sizeof tp, &tp);
        p_vkCmdDraw(cb, count, 1, first, 0);
    }
}

}  // namespace

// The textured counterpart of flush_geometry. The vertices are consumed before the pass is
// requested, so they are dropped if it cannot be opened.
void flush_tex_batch()
{
    if (s_tcount <= 0 || !s_ready) return;
    ++s_perf_cur.tex;
    const uint32_t first = (uint32_t)s_tbase, count = (uint32_t)s_tcount;
    s_tbase += s_tcount;
    s_tcount = 0;
    VkCommandBuffer cb = batch_pass();
    if (!cb) return;
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_tex, 0, 1, &s_ds_tex, 0, nullptr);
    const VkDeviceSize off = 0;
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_tbuf, &off);
    draw_tex_passes(cb, first, count, 0.0f, 512.0f, s_scale);
    if (s_wide_cur >= 0) {
        main_pass_close();
        wide_pass_begin(cb);
        p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_tex, 0, 1, &s_ds_tex, 0, nullptr);
        p_vkCmdBindVertexBuffers(cb, 0, 1, &s_tbuf, &off);
        draw_tex_passes(cb, first, count, (float)(s_wide_offset - s_wide_cur_base), (float)s_wide_w / 2.0f, 0);
        p_vkCmdEndRenderPass(cb);
    }
    s_work_pending = 1;
    s_gpu_dirty = 1;
}

// ---- packing and read-back ----

void pack_flush()
{
    if (!s_ready || !s_pack_dirty.valid) return;
    ++s_perf_cur.pack;
    const Rect r = s_pack_dirty;
    s_pack_dirty.valid = 0;
    VkCommandBuffer cb = begin_oneshot();
    if (!cb) return;
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // GENERAL is the layout in which a shader may write to an image. The mirror goes back to
    // shader reading afterwards, the layout batch_pass requires for reuse.
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_GENERAL);
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pipe_pack);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pl_pack, 0, 1, &s_ds_pack, 0, nullptr);
    const int32_t pc[3] = {s_scale, r.x0, r.y0};
    p_vkCmdPushConstants(cb, s_pl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof pc, pc);
    // Rounds the inclusive size up to groups of 8 pixels: 0..1023 gives 1031 / 8 = 128 groups, and
    // nine columns, 0..8, give 2.
    p_vkCmdDispatch(cb, (uint32_t)(r.x1 - r.x0 + 8) / 8, (uint32_t)(r.y1 - r.y0 + 8) / 8, 1);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    s_work_pending = 1;
}

// Makes s_vram current, at the cost of waiting for the GPU. If no staging or command buffer is
// available, s_gpu_dirty stays set and a later call tries again.
void ensure_cpu()
{
    if (!s_ready || !s_gpu_dirty || !s_vram) return;
    // During netplay the flag is dropped without a read-back, so s_vram keeps what the CPU side
    // wrote.
    if (psx_netplay_active()) {
        s_gpu_dirty = 0;
        return;
    }
    // Queued CPU writes must reach the images first, because the copy at the end overwrites s_vram
    // and would replace them with older pixels.
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    // The whole VRAM is packed, not just the tracked region, since the copy below replaces all of
    // s_vram.
    s_pack_dirty = Rect{1, 0, 0, 1023, 511};
    pack_flush();
    VkBuffer b = VK_NULL_HANDLE;
    VkDeviceMemory m = VK_NULL_HANDLE;
    void* p = nullptr;
    if (!make_staging(0x100000, &b, &m, &p)) return;
    VkCommandBuffer cb = begin_oneshot();
    if (!cb) {
        staging_release(b, m);
        return;
    }
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    const VkBufferImageCopy r{0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {1024, 512, 1}};
    p_vkCmdCopyImageToBuffer(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, b, 1, &r);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    s_work_pending = 1;
    // The mapped memory holds the pixels only once the copy has run on the GPU, so the CPU reads
    // come after this wait.
    vk_gpu_sync_internal();
    // The held-back 24-bit band keeps its CPU pixels: the GPU never received them.
    if (s_d24_skip_fb.valid) {
        const Rect& band = s_d24_skip_fb;
        const uint16_t* src = static_cast<const uint16_t*>(p);
        for (int y = 0; y < 512; ++y) {
            const size_t row = (size_t)y * 1024;
            if (y < band.y0 || y > band.y1) {
                std::memcpy(s_vram + row, src + row, 2048);
                continue;
            }
            // Rows that cross the band copy only the columns to its left and right. With band
            // columns 0..639, nothing is copied on the left and 1023 - 639 = 384 pixels on the
            // right.
            if (band.x0 > 0) std::memcpy(s_vram + row, src + row, (size_t)band.x0 * 2);
            if (band.x1 < 1023) std::memcpy(s_vram + row + band.x1 + 1, src + row + band.x1 + 1, (size_t)(1023 - band.x1) * 2);
        }
    } else {
        std::memcpy(s_vram, p, 0x100000);
    }
    // Goes straight back to the cache, not through pending_release, as the sync above already
    // finished the work using it.
    staging_release(b, m);
    s_gpu_dirty = 0;
}

// Resets bookkeeping only. It makes no Vulkan call, so handles in the pending and submitted lists
// are forgotten here, not released.
void coherence_reset()
{
    s_up_nrects = 0;
    s_ds_blit_idx = 0;
    s_vbase = s_vcount = s_tbase = s_tcount = 0;
    s_geo_bbox = Rect{};
    s_main_open = 0;
    s_pack_dirty = Rect{};
    s_geo_mirror_suppress = 0;
    s_gpu_dirty = 0;
    s_pending_n = 0;
    s_submitted_n = 0;
    s_d24_skip_fb = Rect{};
    s_depth24_skip_up = 0;
    s_wide_w = s_wide_offset = 0;
    s_wide_cur = -1;
    s_wide_cur_base = -1;
}

// Counts from the steady clock's arbitrary start, so only the difference between two readings has
// a meaning.
uint64_t perf_now_us()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Submits without waiting. s_work_pending is left as it is, so the next sync still knows there is
// work to wait for.
void work_submit()
{
    // A command buffer cannot be ended inside a render pass, so an open batch pass closes first.
    main_pass_close();
    if (s_work_cb) {
        p_vkEndCommandBuffer(s_work_cb);
        if (s_submitted_n == kSubmittedMax) {
            // Many submissions without a wait: the queue runs the oldest before they are freed.
            p_vkQueueWaitIdle(s_queue);
            free_submitted();
        }
        s_submitted[s_submitted_n++] = s_work_cb;
        VkSubmitInfo si{};
        si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &s_work_cb;
        p_vkQueueSubmit(s_queue, 1, &si, VK_NULL_HANDLE);
        ++s_perf_cur.submit;
        s_work_cb = VK_NULL_HANDLE;
    }
}

// The one place that recycles what recorded work was using. Any command buffer obtained earlier is
// submitted and gone when this returns.
void vk_gpu_sync_internal()
{
    ++s_perf_cur.sync;
    work_submit();
    if (s_work_pending) {
        const uint64_t t0 = perf_now_us();
        p_vkQueueWaitIdle(s_queue);
        s_perf_cur.wait_us += (uint32_t)(perf_now_us() - t0);
        free_submitted();
        p_vkResetCommandPool(s_dev, s_work_pool, VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT);
        s_work_pending = 0;
    }
    // With the queue idle no command reads these buffers any more, so they can be handed out
    // again. The blit sets become reusable for the same reason.
    for (int i = 0; i < s_pending_n; ++i) staging_release(s_pending_buf[i], s_pending_mem[i]);
    s_pending_n = 0;
    s_ds_blit_idx = 0;
    if (s_vmap && s_vbase > 0) {
        // Vertices gathered but not yet drawn slide to the front to regain space: with base 300
        // and count 6, entries 300..305 become 0..5. The ranges may overlap, hence memmove.
        if (s_vcount) std::memmove(s_vmap, s_vmap + s_vbase, sizeof(VkGeoVertex) * (size_t)s_vcount);
        s_vbase = 0;
    }
    if (s_tmap && s_tbase > 0) {
        if (s_tcount) std::memmove(s_tmap, s_tmap + s_tbase, sizeof(VkTexVertex) * (size_t)s_tcount);
        s_tbase = 0;
    }
}

}  // namespace psxvk

using namespace psxvk;

extern "C" void vk_renderer_sync_cpu(void)
{
    if (s_ctx_ok) ensure_cpu();
}

// Makes the GPU match a freshly loaded s_vram by uploading all of it. Batches still waiting are
// drawn inside the flush before the upload, so the loaded pixels replace them.
extern "C" void vk_renderer_restage_vram_after_savestate(void)
{
    if (!s_ctx_ok || !s_vram) return;
    s_up_nrects = 0;
    // The held-back band belongs to the state before the load, so it is forgotten before the full
    // upload.
    s_d24_skip_fb.valid = 0;
    s_depth24_skip_up = 0;
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    // The 24-bit skip is set up again only after the upload, from the display mode now in force.
    if (gpu_display_is_depth24()) {
        s_depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
}
