// Native-wide surfaces: up to four off-screen targets, one per displayed framebuffer base, that
// the batch flushes repeat their draws into; clears, margins and their read-back.
#include "renderers/vk/vk_internal.h"

namespace psxvk {

// Keeps a pool of colour and depth-stencil image pairs, each slot keyed by a base value, and
// records the passes that clear them, draw into them and copy one back to host memory. The slot
// arrays share one index, and a null s_wide_img entry marks a free slot. wide_configure must set a
// width first, since no surface is made while it is zero; wide_set_target then picks the slot that
// wide_pass_begin opens, and wide_surf_for creates it on first use. Functions that change the
// target or touch its pixels flush the batched draws first, so that those land in call order.
int s_wide_w = 0, s_wide_offset = 0, s_wide_cur = -1, s_wide_cur_base = -1;
VkImage s_wide_img[4] = {}, s_wide_ds_img[4] = {};
VkDeviceMemory s_wide_mem[4] = {}, s_wide_ds_mem[4] = {};
VkImageView s_wide_view[4] = {}, s_wide_ds_view[4] = {};
VkFramebuffer s_wide_fb[4] = {};
// Current layout of each colour image, passed to img_to so that it knows the layout it starts
// from. The depth-stencil images have no such entry: wide_surf_for leaves them in the attachment
// layout and every later pass relies on that.
VkImageLayout s_wide_layout[4] = {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_UNDEFINED};
int s_wide_base[4] = {-1, -1, -1, -1};

namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

// Takes a partly built slot too, since each handle is tested, so the failure paths of
// wide_surf_for can call it at any stage. It does not wait for the GPU: those paths have recorded
// nothing for the slot yet, and wide_free_all waits beforehand.
void free_slot(int i)
{
    if (s_wide_fb[i]) p_vkDestroyFramebuffer(s_dev, s_wide_fb[i], nullptr);
    if (s_wide_view[i]) p_vkDestroyImageView(s_dev, s_wide_view[i], nullptr);
    if (s_wide_img[i]) p_vkDestroyImage(s_dev, s_wide_img[i], nullptr);
    if (s_wide_mem[i]) p_vkFreeMemory(s_dev, s_wide_mem[i], nullptr);
    if (s_wide_ds_view[i]) p_vkDestroyImageView(s_dev, s_wide_ds_view[i], nullptr);
    if (s_wide_ds_img[i]) p_vkDestroyImage(s_dev, s_wide_ds_img[i], nullptr);
    if (s_wide_ds_mem[i]) p_vkFreeMemory(s_dev, s_wide_ds_mem[i], nullptr);
    s_wide_fb[i] = VK_NULL_HANDLE;
    s_wide_view[i] = s_wide_ds_view[i] = VK_NULL_HANDLE;
    s_wide_img[i] = s_wide_ds_img[i] = VK_NULL_HANDLE;
    s_wide_mem[i] = s_wide_ds_mem[i] = VK_NULL_HANDLE;
    s_wide_layout[i] = VK_IMAGE_LAYOUT_UNDEFINED;
    s_wide_base[i] = -1;
}

// Opens s_rpass on slot i and leaves it open, so the caller must end the render pass. The slot
// must hold a complete surface; i is not checked.
void wide_surface_pass(VkCommandBuffer cb, int i)
{
    const uint32_t S = (uint32_t)s_scale;
    img_to(cb, s_wide_img[i], &s_wide_layout[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    VkImageMemoryBarrier b[2]{};
    for (auto& x : b) {
        x.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        x.srcQueueFamilyIndex = x.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    }
    // Both barriers keep the layout unchanged and order memory only: without them this pass could
    // test or blend against values that an earlier pass on the same surface has not finished
    // writing.
    b[0].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].oldLayout = b[0].newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    b[0].image = s_wide_ds_img[i];
    b[0].subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                           VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, 0, 0,
                           nullptr, 0, nullptr, 1, &b[0]);
    b[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].oldLayout = b[1].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    b[1].image = s_wide_img[i];
    b[1].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &b[1]);
    VkRenderPassBeginInfo rb{};
    rb.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rb.renderPass = s_rpass;
    rb.framebuffer = s_wide_fb[i];
    // The surface is 512 rows high before scaling, and the area and viewport span all of it;
    // narrowing to part of it is left to the scissor or the clear rectangles.
    rb.renderArea = {{0, 0}, {S * (uint32_t)s_wide_w, 512 * S}};
    p_vkCmdBeginRenderPass(cb, &rb, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport vp{0.0f, 0.0f, (float)(S * s_wide_w), (float)(512 * S), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
}

// Shared body of the two clears. With margins set it touches only the strips of s_wide_offset
// pixels at the edges, otherwise the full width. The surface is created if the base has none yet,
// and the call is dropped silently when that fails.
void wide_rows_clear(int base, int y, int h, uint16_t colour, int margins, int sides)
{
    if (!s_ready || s_wide_w <= 0) return;
    if (margins && s_wide_offset <= 0) return;
    // Draws batched before the clear must reach the surface first, or they would be painted over
    // the cleared rows later.
    flush_tex_batch();
    flush_geometry();
    const int i = wide_surf_for(base);
    if (i < 0) return;
    ++s_perf_cur.wclr;
    const int S = s_scale;
    // Rows are clipped to the surface in scaled units: y = -8, h = 16 at scale 2 gives y0 = 0 and
    // y1 = 16, so only the 8 visible rows are cleared.
    const int y0 = imax(y * S, 0), y1 = imin((y + h) * S, 512 * S);
    if (y0 >= y1) return;
    const int m = s_wide_offset * S, W = s_wide_w * S;
    // Strips that meet or overlap would leave no middle to preserve, so the margin clear is
    // skipped.
    if (margins && 2 * m >= W) return;
    VkCommandBuffer cb = begin_oneshot();
    if (!cb) return;
    wide_surface_pass(cb, i);
    VkClearAttachment ca[2]{};
    ca[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    ca[0].colorAttachment = 0;
    // Each 5-bit channel is widened by 8, so 31 becomes 248/255 rather than full white. Bit 15
    // goes to alpha and also to the stencil value below, which keeps the two in step: 0x801F
    // clears to red 248/255, alpha 1, stencil 1.
    ca[0].clearValue.color.float32[0] = (float)((colour & 31) * 8) / 255.0f;
    ca[0].clearValue.color.float32[1] = (float)(((colour >> 5) & 31) * 8) / 255.0f;
    ca[0].clearValue.color.float32[2] = (float)(((colour >> 10) & 31) * 8) / 255.0f;
    ca[0].clearValue.color.float32[3] = (colour & 0x8000) ? 1.0f : 0.0f;
    // Only the stencil aspect is named, so the depth values survive the clear.
    ca[1].aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
    ca[1].clearValue.depthStencil.stencil = (colour >> 15) & 1u;
    VkClearRect r[2]{};
    uint32_t n = 0;
    if (!margins) {
        r[n++] = VkClearRect{{{0, y0}, {(uint32_t)W, (uint32_t)(y1 - y0)}}, 0, 1};
    } else {
        // With width 400, offset 40 and scale 2, m is 80 and W is 800: the strips cover columns 0
        // to 79 and 720 to 799.
        if (sides & 1) r[n++] = VkClearRect{{{0, y0}, {(uint32_t)m, (uint32_t)(y1 - y0)}}, 0, 1};
        if (sides & 2) r[n++] = VkClearRect{{{W - m, y0}, {(uint32_t)m, (uint32_t)(y1 - y0)}}, 0, 1};
    }
    if (n) p_vkCmdClearAttachments(cb, 2, ca, n, r);
    p_vkCmdEndRenderPass(cb);
    s_work_pending = 1;
}

}  // namespace

// Opens the pass on the current target for a batch flush; s_wide_cur must be a valid slot, as it
// is used unchecked. The caller records its draws and ends the pass.
void wide_pass_begin(VkCommandBuffer cb)
{
    ++s_perf_cur.wide;
    const int i = s_wide_cur;
    wide_surface_pass(cb, i);
    const int S = s_scale;
    // The drawing area's last row is inclusive, hence the + 1: rows 16 to 255 at scale 2 give a
    // scissor at y 32 with height 480. Horizontally the scissor is the whole wide surface, so
    // draws can reach the margins. An inverted area yields zero height and draws nothing.
    const int y0 = imax(s_da_y1, 0), h = imin(s_da_y2, 511) - y0 + 1;
    const VkRect2D sc{{0, y0 * S}, {(uint32_t)(S * s_wide_w), (uint32_t)(h > 0 ? h * S : 0)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

void wide_free_all()
{
    bool any = false;
    for (int i = 0; i < 4; ++i) any = any || s_wide_img[i];
    // Vulkan forbids destroying objects that submitted work still uses, so the queue is drained
    // first; with no surface alive the wait is saved.
    if (any && s_queue) p_vkQueueWaitIdle(s_queue);
    for (int i = 0; i < 4; ++i) free_slot(i);
    // The index would otherwise point at an emptied slot; a new wide_set_target is needed before
    // drawing goes on.
    s_wide_cur = -1;
}

// Returns the slot for a base, creating it when there is none, or -1 when wide output is off, all
// four slots are taken or creation fails. Slots are not evicted: they stay taken until
// wide_free_all.
int wide_surf_for(int base)
{
    if (s_wide_w <= 0 || !s_ready) return -1;
    for (int i = 0; i < 4; ++i)
        if (s_wide_img[i] && s_wide_base[i] == base) return i;
    int i = 0;
    while (i < 4 && s_wide_img[i]) ++i;
    if (i == 4) return -1;
    const uint32_t S = (uint32_t)s_scale, W = (uint32_t)s_wide_w * S, H = 512 * S;
    if (!make_image(kColourFormat, W, H,
                    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                        VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_wide_img[i], &s_wide_mem[i], &s_wide_view[i]) ||
        !make_image(s_ds_format, W, H, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &s_wide_ds_img[i], &s_wide_ds_mem[i],
                    &s_wide_ds_view[i])) {
        free_slot(i);
        return -1;
    }
    const VkImageView views[2] = {s_wide_view[i], s_wide_ds_view[i]};
    VkFramebufferCreateInfo fci{};
    fci.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fci.renderPass = s_rpass;
    fci.attachmentCount = 2;
    fci.pAttachments = views;
    fci.width = W;
    fci.height = H;
    fci.layers = 1;
    if (p_vkCreateFramebuffer(s_dev, &fci, nullptr, &s_wide_fb[i]) != VK_SUCCESS) {
        // The handle is undefined after a failed create, so it is nulled before free_slot tests
        // it.
        s_wide_fb[i] = VK_NULL_HANDLE;
        free_slot(i);
        return -1;
    }
    VkCommandBuffer cb = begin_oneshot();
    if (!cb) {
        free_slot(i);
        return -1;
    }
    s_wide_layout[i] = VK_IMAGE_LAYOUT_UNDEFINED;
    img_to(cb, s_wide_img[i], &s_wide_layout[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // Fresh image memory has undefined contents, so colour, depth and stencil are all zeroed
    // before the first pass can load them.
    const VkClearColorValue zero{};
    const VkImageSubresourceRange col{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, s_wide_img[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &col);
    img_to(cb, s_wide_img[i], &s_wide_layout[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    const VkImageAspectFlags dsa = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    barrier(cb, s_wide_ds_img[i], dsa, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearDepthStencilValue dz{0.0f, 0};
    const VkImageSubresourceRange dsr{dsa, 0, 1, 0, 1};
    p_vkCmdClearDepthStencilImage(cb, s_wide_ds_img[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &dz, 1, &dsr);
    // Makes the clear visible to the depth and stencil tests and moves the image to the layout
    // that wide_surface_pass expects without tracking it.
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = s_wide_ds_img[i];
    b.subresourceRange = dsr;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, 0, 0, nullptr,
                           0, nullptr, 1, &b);
    s_work_pending = 1;
    // Set last, so a slot answers to a base only once its surface is complete.
    s_wide_base[i] = base;
    return i;
}

// Applies a new width and offset. A changed width drops every surface, since their images have the
// old size; a change of offset alone keeps them and only moves the margins. A width of zero or
// less turns wide output off.
void wide_configure(int width, int offset)
{
    if (!s_ready || (width == s_wide_w && offset == s_wide_offset)) return;
    flush_tex_batch();
    flush_geometry();
    if (width <= 0) {
        wide_free_all();
        s_wide_w = 0;
        s_wide_offset = 0;
        return;
    }
    if (width != s_wide_w) wide_free_all();
    s_wide_w = width;
    s_wide_offset = offset;
}

void wide_set_target(int base)
{
    if (!s_ready) {
        s_wide_cur = -1;
        return;
    }
    // A repeated call with the same base costs nothing. While no slot is held, each call tries
    // again, so an earlier failure to get a surface is not final.
    if (s_wide_cur < 0 || s_wide_base[s_wide_cur] != base) {
        // Batched draws belong to the old target and must be flushed while s_wide_cur still names
        // it.
        flush_tex_batch();
        flush_geometry();
        s_wide_cur = wide_surf_for(base);
    }
    // Records the requested base even when no surface could be had and s_wide_cur is -1.
    s_wide_cur_base = base;
}

void wide_disable_target()
{
    if (s_wide_cur < 0) return;
    flush_tex_batch();
    flush_geometry();
    s_wide_cur = -1;
}

void wide_clear(int base, int y, int h, uint16_t colour) { wide_rows_clear(base, y, h, colour, 0, 0); }

// Bit 0 of sides selects the left strip and bit 1 the right; 3 clears both and 0 neither.
void wide_clear_margins(int base, int y, int h, uint16_t colour, int sides)
{
    wide_rows_clear(base, y, h, colour, 1, sides);
}

// Copies rows of a surface to out and returns the number of pixels written, or 0 when there is
// nothing to show. It looks the base up itself instead of calling wide_surf_for, so reading never
// creates a surface. y and h are unscaled, while out receives scaled rows and pitch is in bytes.
int render_wide_display(uint32_t* out, int pitch, int base, int y, int h)
{
    if (!s_ready || s_wide_w <= 0) return 0;
    int i = 0;
    while (i < 4 && !(s_wide_img[i] && s_wide_base[i] == base)) ++i;
    if (i == 4) return 0;
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    const int S = s_scale;
    const int y0 = imax(y * S, 0);
    int rows = h * S;
    if (y0 + rows > 512 * S) rows = 512 * S - y0;
    if (rows <= 0) return 0;
    const int width = s_wide_w * S;
    VkBuffer b = VK_NULL_HANDLE;
    VkDeviceMemory m = VK_NULL_HANDLE;
    void* p = nullptr;
    if (!make_staging((VkDeviceSize)width * rows * 4, &b, &m, &p)) return 0;
    VkCommandBuffer cb = begin_oneshot();
    if (!cb) {
        staging_release(b, m);
        return 0;
    }
    img_to(cb, s_wide_img[i], &s_wide_layout[i], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // A row length of 0 means tightly packed rows, which is what the index into src below counts
    // on.
    const VkBufferImageCopy r{0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, y0, 0},
                              {(uint32_t)width, (uint32_t)rows, 1}};
    p_vkCmdCopyImageToBuffer(cb, s_wide_img[i], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, b, 1, &r);
    img_to(cb, s_wide_img[i], &s_wide_layout[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    s_work_pending = 1;
    // The copy must have completed before the mapped memory is read.
    vk_gpu_sync_internal();
    const uint8_t* src = static_cast<const uint8_t*>(p);
    for (int yy = 0; yy < rows; ++yy) {
        uint32_t* o = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + (size_t)yy * pitch);
        for (int x = 0; x < width; ++x) {
            const uint8_t* q = src + ((size_t)yy * width + x) * 4;
            // Alpha is forced to opaque, as the image uses that channel for bit 15. Bytes 10, 20,
            // 30 (hex) in memory give 0xFF302010.
            o[x] = 0xFF000000u | (uint32_t)q[2] << 16 | (uint32_t)q[1] << 8 | q[0];  // B, G, R, A in memory
        }
    }
    staging_release(b, m);
    return width * rows;
}

}  // namespace psxvk
