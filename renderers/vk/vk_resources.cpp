// The long-lived GPU objects: the scaled VRAM image, the raw 16-bit mirror, the depth-stencil image
// carrying the mask bit, the scratch and upload images, render pass, framebuffer, sampler,
// descriptors, pipeline layouts, shader modules, the pack pipeline, the cached graphics pipelines,
// the mapped vertex rings; the one-shot work command buffer and the image layout tracking.
#include <cstring>
#include <initializer_list>

#include "renderers/vk/vk_internal.h"

#include "renderers/vk/spv_blit_frag.h"
#include "renderers/vk/spv_blit_vert.h"
#include "renderers/vk/spv_geo_frag.h"
#include "renderers/vk/spv_geo_tex_frag.h"
#include "renderers/vk/spv_geo_tex_vert.h"
#include "renderers/vk/spv_geo_vert.h"
#include "renderers/vk/spv_pack_comp.h"

namespace psxvk {

// Creates, hands out and releases the GPU objects that the rest of the renderer shares through
// these namespace globals. create_vram_image must run first, because create_render_targets builds
// a view and a framebuffer on its image; get_pipeline then builds graphics pipelines on demand
// from the layouts, modules and render pass left behind. Setup commands go into one shared command
// buffer from begin_oneshot, and img_to keeps a recorded layout for the colour images. A null
// handle means "not created", which lets destroy_resources clean up after a creation that stopped
// halfway.
VkImage s_vram_img = VK_NULL_HANDLE, s_raw_img = VK_NULL_HANDLE, s_ds_img = VK_NULL_HANDLE,
        s_scratch_img = VK_NULL_HANDLE, s_up_img = VK_NULL_HANDLE;
VkImageView s_vram_view = VK_NULL_HANDLE, s_raw_view = VK_NULL_HANDLE, s_ds_view = VK_NULL_HANDLE,
            s_scratch_view = VK_NULL_HANDLE, s_up_view = VK_NULL_HANDLE;
VkDeviceMemory s_vram_mem = VK_NULL_HANDLE, s_raw_mem = VK_NULL_HANDLE, s_ds_mem = VK_NULL_HANDLE,
               s_scratch_mem = VK_NULL_HANDLE, s_up_mem = VK_NULL_HANDLE;
// Holds a default until create_render_targets picks the format; the image, its views and the
// render pass attachment must then agree on it.
VkFormat s_ds_format = VK_FORMAT_D24_UNORM_S8_UINT;
// Layout of each colour image as of the last recorded command, not the last executed one, so
// command buffers have to be submitted in the order they were recorded. The depth-stencil image
// has no tracker because it stays in its attachment layout after setup.
VkImageLayout s_vram_layout = VK_IMAGE_LAYOUT_UNDEFINED, s_raw_layout = VK_IMAGE_LAYOUT_UNDEFINED,
              s_up_layout = VK_IMAGE_LAYOUT_UNDEFINED, s_scratch_layout = VK_IMAGE_LAYOUT_UNDEFINED;
VkRenderPass s_rpass = VK_NULL_HANDLE;
VkFramebuffer s_fbo = VK_NULL_HANDLE;
VkSampler s_samp = VK_NULL_HANDLE;
VkDescriptorSetLayout s_dsl_tex = VK_NULL_HANDLE, s_dsl_blit = VK_NULL_HANDLE, s_dsl_pack = VK_NULL_HANDLE;
VkDescriptorPool s_dpool = VK_NULL_HANDLE;
// s_ds_tex and s_ds_pack are written once at creation. The 64 ring sets are only allocated there,
// so a set must be pointed at an image before a draw uses it.
VkDescriptorSet s_ds_tex = VK_NULL_HANDLE, s_ds_pack = VK_NULL_HANDLE, s_ds_blit_ring[64] = {};
VkPipelineLayout s_pl_geo = VK_NULL_HANDLE, s_pl_tex = VK_NULL_HANDLE, s_pl_blit = VK_NULL_HANDLE,
                 s_pl_pack = VK_NULL_HANDLE;
VkShaderModule s_mod_geo_v = VK_NULL_HANDLE, s_mod_geo_f = VK_NULL_HANDLE, s_mod_tex_v = VK_NULL_HANDLE,
               s_mod_tex_f = VK_NULL_HANDLE, s_mod_blit_v = VK_NULL_HANDLE, s_mod_blit_f = VK_NULL_HANDLE;
// 180 slots are 3 stage pairs of 60 each; get_pipeline computes the index and fills a slot on
// first use.
VkPipeline s_pipe_pack = VK_NULL_HANDLE, s_pipe_cache[180] = {};
VkBuffer s_vbuf = VK_NULL_HANDLE, s_tbuf = VK_NULL_HANDLE;
VkDeviceMemory s_vbuf_mem = VK_NULL_HANDLE, s_tbuf_mem = VK_NULL_HANDLE;
// Persistent write pointers into s_vbuf and s_tbuf, valid from create_render_targets until
// destroy_resources frees the memory behind them.
VkGeoVertex* s_vmap = nullptr;
VkTexVertex* s_tmap = nullptr;
// The command buffer currently being recorded for work outside the main pass, or null when the
// next begin_oneshot has to allocate one.
VkCommandBuffer s_work_cb = VK_NULL_HANDLE;
// s_work_pending is raised once commands have been recorded into s_work_cb. s_ready is raised near
// the end of create_render_targets and is the first thing destroy_resources drops.
uint8_t s_work_pending = 0, s_ready = 0;

namespace {

// Maps a layout to the accesses and pipeline stages that use it, for either side of a barrier. The
// shader-readable layouts take all stages because both fragment and compute shaders touch these
// images. UNDEFINED as an old layout needs no access mask, since its contents are discarded. The
// depth-stencil attachment layout has no case here, so that transition must be written by hand.
void access_stage(VkImageLayout l, bool src, VkAccessFlags* access, VkPipelineStageFlags* stage)
{
    switch (l) {
    case VK_IMAGE_LAYOUT_GENERAL:
        *access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
        *stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
        return;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        *access = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        *stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        return;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        *access = VK_ACCESS_SHADER_READ_BIT;
        *stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
        return;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        *access = VK_ACCESS_TRANSFER_READ_BIT;
        *stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
        return;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        *access = VK_ACCESS_TRANSFER_WRITE_BIT;
        *stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
        return;
    default:
        *access = 0;
        *stage = src ? VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
        if (!src) *stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
        return;
    }
}

// bytes is the SPIR-V size in bytes, not words, which is why callers pass sizeof the embedded
// array. Returns null on failure and leaves the reporting to the caller.
VkShaderModule make_module(const uint32_t* words, size_t bytes)
{
    VkShaderModuleCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    ci.codeSize = bytes;
    ci.pCode = words;
    VkShaderModule m = VK_NULL_HANDLE;
    if (p_vkCreateShaderModule(s_dev, &ci, nullptr, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
    return m;
}

// Reports the message and yields false, so that a creation step can report and return its failure
// in one statement; in the functions returning int it becomes 0.
bool fail(const char* message)
{
    vk_die(message);
    return false;
}

// Binding 0 is a sampled image and binding 1 a storage image; bindings says how many of the two
// are used, counted from the first. It must be 1 or 2, as the array holds no more.
VkDescriptorSetLayout make_dsl(int bindings, VkShaderStageFlags stage)
{
    VkDescriptorSetLayoutBinding b[2]{};
    b[0].binding = 0;
    b[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    b[0].descriptorCount = 1;
    b[0].stageFlags = stage;
    b[1].binding = 1;
    b[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    b[1].descriptorCount = 1;
    b[1].stageFlags = stage;
    VkDescriptorSetLayoutCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    ci.bindingCount = (uint32_t)bindings;
    ci.pBindings = b;
    VkDescriptorSetLayout l = VK_NULL_HANDLE;
    if (p_vkCreateDescriptorSetLayout(s_dev, &ci, nullptr, &l) != VK_SUCCESS) return VK_NULL_HANDLE;
    return l;
}

// A null dsl gives a layout with push constants only. The single range starts at offset 0 and is
// shared by all the given stages, so code that pushes constants has to name the same stage flags.
VkPipelineLayout make_pl(VkDescriptorSetLayout dsl, uint32_t push_bytes, VkShaderStageFlags stages)
{
    VkPushConstantRange r{stages, 0, push_bytes};
    VkPipelineLayoutCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    ci.setLayoutCount = dsl ? 1u : 0u;
    ci.pSetLayouts = dsl ? &dsl : nullptr;
    ci.pushConstantRangeCount = 1;
    ci.pPushConstantRanges = &r;
    VkPipelineLayout l = VK_NULL_HANDLE;
    if (p_vkCreatePipelineLayout(s_dev, &ci, nullptr, &l) != VK_SUCCESS) return VK_NULL_HANDLE;
    return l;
}

// Asks about optimal tiling because that is the tiling make_image uses.
bool ds_supported(VkFormat f)
{
    VkFormatProperties p;
    p_vkGetPhysicalDeviceFormatProperties(s_phys, f, &p);
    return (p.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0;
}

}  // namespace

// Returns the first memory type that the resource allows and that has all the requested flags, or
// -1. With type_bits 0b1010 only types 1 and 3 qualify; if type 1 is device-local only and type 3
// is host-visible and coherent, a request for the latter two flags returns 3. Callers must test
// for -1 before using the index.
int find_memory(uint32_t type_bits, VkMemoryPropertyFlags flags)
{
    for (uint32_t i = 0; i < s_memprops.memoryTypeCount; ++i)
        if ((type_bits & (1u << i)) && (s_memprops.memoryTypes[i].propertyFlags & flags) == flags) return (int)i;
    return -1;
}

// Records a transition of the single mip level and layer without touching any tracker; for the
// colour images use img_to, or the recorded layout goes stale. The from layout must be the real
// current one, or UNDEFINED to discard the contents.
void barrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to)
{
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    VkPipelineStageFlags s0, s1;
    access_stage(from, true, &b.srcAccessMask, &s0);
    access_stage(to, false, &b.dstAccessMask, &s1);
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {aspect, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cmd, s0, s1, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Moves a colour image to a layout and notes it in the tracker. When the image is already there
// nothing is recorded, so two uses in the same layout get no ordering from this call.
void img_to(VkCommandBuffer cmd, VkImage image, VkImageLayout* tracker, VkImageLayout layout)
{
    if (*tracker == layout) return;
    barrier(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, *tracker, layout);
    *tracker = layout;
}

// Returns the shared command buffer, allocating and beginning it only when none is open, so work
// from successive callers lands in one buffer in call order. Callers must not end it themselves as
// if they owned it. Returns null if allocation fails. The counter goes up on each call, including
// those that reuse the buffer.
VkCommandBuffer begin_oneshot()
{
    ++s_perf_cur.oneshot;
    // Commands outside the batches' main pass end it first.
    main_pass_close();
    // Reuse comes after closing the main pass, because transfers, clears and dispatches are not
    // allowed inside a render pass, whichever buffer state is found.
    if (s_work_cb) return s_work_cb;
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = s_work_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (p_vkAllocateCommandBuffers(s_dev, &ai, &cb) != VK_SUCCESS) return VK_NULL_HANDLE;
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    p_vkBeginCommandBuffer(cb, &bi);
    s_work_cb = cb;
    return cb;
}

// Creates a device-local image, binds memory and, if view is not null, makes a view of the given
// aspect. Returns 1 or 0. On failure the objects already made stay in the caller's handles, and
// destroy_resources releases them.
int make_image(VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage, VkImageAspectFlags aspect,
               VkImage* image, VkDeviceMemory* memory, VkImageView* view)
{
    VkImageCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {w, h, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // Vulkan leaves output handles undefined after an error, so each failure path sets its handle
    // to null; otherwise the teardown would try to destroy a garbage value.
    if (p_vkCreateImage(s_dev, &ci, nullptr, image) != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        return fail("image create failed");
    }
    VkMemoryRequirements req;
    p_vkGetImageMemoryRequirements(s_dev, *image, &req);
    const int type = find_memory(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = (uint32_t)type;
    // The type < 0 test comes first and short-circuits, so the index made from casting -1 never
    // reaches the allocation.
    if (type < 0 || p_vkAllocateMemory(s_dev, &ai, nullptr, memory) != VK_SUCCESS) {
        *memory = VK_NULL_HANDLE;
        return fail("image memory alloc failed");
    }
    p_vkBindImageMemory(s_dev, *image, *memory, 0);
    if (!view) return 1;
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = *image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {aspect, 0, 1, 0, 1};
    if (p_vkCreateImageView(s_dev, &vi, nullptr, view) != VK_SUCCESS) {
        *view = VK_NULL_HANDLE;
        return fail("image view failed");
    }
    return 1;
}

// Creates a vertex buffer and maps it for its whole life. Host-coherent memory is required so that
// vertices written through the map need no explicit flush; with a non-coherent type the GPU could
// read old data.
int create_buffer_mapped(VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory, void** map)
{
    VkBufferCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    ci.size = size;
    ci.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (p_vkCreateBuffer(s_dev, &ci, nullptr, buffer) != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        return fail("vertex buffer failed");
    }
    VkMemoryRequirements req;
    p_vkGetBufferMemoryRequirements(s_dev, *buffer, &req);
    const int type =
        find_memory(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = (uint32_t)type;
    if (type < 0 || p_vkAllocateMemory(s_dev, &ai, nullptr, memory) != VK_SUCCESS) {
        *memory = VK_NULL_HANDLE;
        return fail("vertex buffer memory failed");
    }
    p_vkBindBufferMemory(s_dev, *buffer, *memory, 0);
    if (p_vkMapMemory(s_dev, *memory, 0, VK_WHOLE_SIZE, 0, map) != VK_SUCCESS) return fail("vertex buffer memory failed");
    return 1;
}

// Creates the colour image that stands for the 1024 by 512 VRAM, enlarged by s_scale on both axes:
// scale 4 gives 4096 by 2048. It is drawn to, sampled by the pack pass and copied both ways, hence
// the four usage flags. Returns 1 or 0.
int create_vram_image()
{
    const uint32_t S = (uint32_t)s_scale;
    VkImageCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = kColourFormat;
    ci.extent = {1024 * S, 512 * S, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (p_vkCreateImage(s_dev, &ci, nullptr, &s_vram_img) != VK_SUCCESS) {
        s_vram_img = VK_NULL_HANDLE;
        return fail("vram image create failed");
    }
    VkMemoryRequirements req;
    p_vkGetImageMemoryRequirements(s_dev, s_vram_img, &req);
    const int type = find_memory(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0) return fail("no device-local memory");
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = (uint32_t)type;
    if (p_vkAllocateMemory(s_dev, &ai, nullptr, &s_vram_mem) != VK_SUCCESS) {
        s_vram_mem = VK_NULL_HANDLE;
        return fail("vram memory alloc failed");
    }
    p_vkBindImageMemory(s_dev, s_vram_img, s_vram_mem, 0);
    VkCommandBuffer cb = begin_oneshot();
    if (!cb) return fail("vram memory alloc failed");
    // A new image starts in UNDEFINED, so the tracker is reset before the first transition; a
    // value left from an earlier image would make the barrier name a wrong old layout.
    s_vram_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &all);
    // The image is left as a transfer source, while the render pass expects the colour attachment
    // layout, so a transition is needed before the first pass begins.
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    s_work_pending = 1;
    return 1;
}

// Builds everything that depends on the VRAM image, in dependency order: views and images, initial
// clears, render pass, framebuffer, descriptors, layouts, shader modules, the pack pipeline and
// the vertex rings. Returns 0 at the first failure and keeps what exists so far for
// destroy_resources.
int create_render_targets()
{
    const uint32_t S = (uint32_t)s_scale;
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = s_vram_img;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = kColourFormat;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (p_vkCreateImageView(s_dev, &vi, nullptr, &s_vram_view) != VK_SUCCESS) return fail("vram image view failed");
    // The raw mirror keeps the native 1024 by 512 size at any scale, with one 16-bit integer per
    // VRAM pixel. It needs storage usage because the pack pass writes it, and sampled usage
    // because the textured stages read it.
    if (!make_image(VK_FORMAT_R16_UINT, 1024, 512,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                        VK_IMAGE_USAGE_STORAGE_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_raw_img, &s_raw_mem, &s_raw_view))
        return 0;
    // Only the stencil part is used, so either depth precision will do. Vulkan guarantees that at
    // least one of these two formats works as a depth-stencil attachment.
    s_ds_format = ds_supported(VK_FORMAT_D24_UNORM_S8_UINT)    ? VK_FORMAT_D24_UNORM_S8_UINT
                  : ds_supported(VK_FORMAT_D32_SFLOAT_S8_UINT) ? VK_FORMAT_D32_SFLOAT_S8_UINT
                                                               : VK_FORMAT_D24_UNORM_S8_UINT;
    if (!make_image(s_ds_format, 1024 * S, 512 * S,
                    VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                    VK_IMAGE_ASPECT_STENCIL_BIT, &s_ds_img, &s_ds_mem, &s_ds_view))
        return 0;
    if (!make_image(kColourFormat, 1024 * S, 512 * S,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                    &s_scratch_img, &s_scratch_mem, &s_scratch_view))
        return 0;
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, 1024, 512, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_up_img, &s_up_mem, &s_up_view))
        return 0;
    // The scratch image is not cleared below and stays UNDEFINED, so it has to be written before
    // anything samples it.
    s_raw_layout = s_up_layout = s_scratch_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkCommandBuffer cb = begin_oneshot();
    if (!cb) return fail("image create failed");
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange col{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &col);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The upload image is read by the first upload blit: give it defined contents too.
    img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    p_vkCmdClearColorImage(cb, s_up_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &col);
    img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    const VkImageAspectFlags dsa = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    // A combined depth-stencil format must change layout with both aspects named together, even
    // though only stencil matters here.
    barrier(cb, s_ds_img, dsa, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // Stencil 0 means that the mask bit starts clear on every pixel, in step with the zeroed
    // colour and raw images.
    const VkClearDepthStencilValue dsz{0.0f, 0};
    const VkImageSubresourceRange dsr{dsa, 0, 1, 0, 1};
    p_vkCmdClearDepthStencilImage(cb, s_ds_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &dsz, 1, &dsr);
    {
        // Written out instead of calling barrier(), because access_stage has no entry for the
        // attachment layout and would supply no destination access for the stencil reads and
        // writes that follow.
        VkImageMemoryBarrier b{};
        b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        b.dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        b.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = s_ds_img;
        b.subresourceRange = dsr;
        p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &b);
    }
    s_work_pending = 1;

    // Colour is loaded and stored because VRAM contents must survive from one pass to the next.
    // Stencil is kept for the same reason, as it carries the mask bit, while depth may be dropped
    // since no pipeline here enables the depth test. Initial and final layouts are equal, so the
    // pass changes no layout and the trackers stay right, provided the image is already in that
    // layout when the pass begins.
    VkAttachmentDescription att[2]{};
    att[0].format = kColourFormat;
    att[0].samples = VK_SAMPLE_COUNT_1_BIT;
    att[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att[0].initialLayout = att[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att[1].format = s_ds_format;
    att[1].samples = VK_SAMPLE_COUNT_1_BIT;
    att[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[1].initialLayout = att[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkAttachmentReference cref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference dref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &cref;
    sub.pDepthStencilAttachment = &dref;
    VkRenderPassCreateInfo rpi{};
    rpi.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    rpi.attachmentCount = 2;
    rpi.pAttachments = att;
    rpi.subpassCount = 1;
    rpi.pSubpasses = &sub;
    if (p_vkCreateRenderPass(s_dev, &rpi, nullptr, &s_rpass) != VK_SUCCESS) return fail("render pass failed");
    // The framebuffer's stencil attachment needs a view with both aspects of the format.
    VkImageView ds_att = VK_NULL_HANDLE;
    {
        VkImageViewCreateInfo dvi{};
        dvi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        dvi.image = s_ds_img;
        dvi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        dvi.format = s_ds_format;
        dvi.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
        if (p_vkCreateImageView(s_dev, &dvi, nullptr, &ds_att) != VK_SUCCESS) return fail("framebuffer failed");
        // The stencil-only view from make_image is destroyed only after its replacement exists, so
        // s_ds_view never holds a dead handle if the creation fails.
        p_vkDestroyImageView(s_dev, s_ds_view, nullptr);
        s_ds_view = ds_att;
    }
    // The order must follow the attachment indices of the render pass: 0 is colour, 1 is
    // depth-stencil.
    const VkImageView views[2] = {s_vram_view, s_ds_view};
    VkFramebufferCreateInfo fci{};
    fci.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fci.renderPass = s_rpass;
    fci.attachmentCount = 2;
    fci.pAttachments = views;
    fci.width = 1024 * S;
    fci.height = 512 * S;
    fci.layers = 1;
    if (p_vkCreateFramebuffer(s_dev, &fci, nullptr, &s_fbo) != VK_SUCCESS) return fail("framebuffer failed");
    // Nearest filtering is required for the raw mirror, whose integer format cannot be filtered
    // linearly, and clamping keeps lookups at the border inside the image.
    VkSamplerCreateInfo sci{};
    sci.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    sci.magFilter = sci.minFilter = VK_FILTER_NEAREST;
    sci.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sci.addressModeU = sci.addressModeV = sci.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if (p_vkCreateSampler(s_dev, &sci, nullptr, &s_samp) != VK_SUCCESS) return fail("sampler failed");

    if (!(s_dsl_tex = make_dsl(1, VK_SHADER_STAGE_FRAGMENT_BIT))) return fail("dsl tex");
    if (!(s_dsl_blit = make_dsl(1, VK_SHADER_STAGE_FRAGMENT_BIT))) return fail("dsl blit");
    if (!(s_dsl_pack = make_dsl(2, VK_SHADER_STAGE_COMPUTE_BIT))) return fail("dsl pack");
    // The counts are exact: one texture set, one pack set and 64 blit sets make 66 sets, each with
    // one sampled image, and only the pack set has a storage image. A further set or a longer ring
    // needs larger numbers here and in maxSets.
    const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 66},
                                           {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}};
    VkDescriptorPoolCreateInfo dpi{};
    dpi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    dpi.maxSets = 66;
    dpi.poolSizeCount = 2;
    dpi.pPoolSizes = sizes;
    if (p_vkCreateDescriptorPool(s_dev, &dpi, nullptr, &s_dpool) != VK_SUCCESS) return fail("desc pool");
    {
        const VkDescriptorSetLayout l2[2] = {s_dsl_tex, s_dsl_pack};
        VkDescriptorSet sets[2];
        VkDescriptorSetAllocateInfo dai{};
        dai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        dai.descriptorPool = s_dpool;
        dai.descriptorSetCount = 2;
        dai.pSetLayouts = l2;
        if (p_vkAllocateDescriptorSets(s_dev, &dai, sets) != VK_SUCCESS) return fail("desc set alloc");
        s_ds_tex = sets[0];
        s_ds_pack = sets[1];
        VkDescriptorSetLayout l64[64];
        for (auto& l : l64) l = s_dsl_blit;
        dai.descriptorSetCount = 64;
        dai.pSetLayouts = l64;
        if (p_vkAllocateDescriptorSets(s_dev, &dai, s_ds_blit_ring) != VK_SUCCESS) return fail("blit set alloc");
        // The raw mirror is described twice: sampled in the shader-read layout for texturing, and
        // as storage in GENERAL for packing. It must be moved to the matching layout before each
        // use. Likewise the scaled VRAM image must be in the shader-read layout when the pack pass
        // samples it.
        const VkDescriptorImageInfo raw_s{s_samp, s_raw_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        const VkDescriptorImageInfo vram_s{s_samp, s_vram_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        const VkDescriptorImageInfo raw_st{VK_NULL_HANDLE, s_raw_view, VK_IMAGE_LAYOUT_GENERAL};
        VkWriteDescriptorSet w[3]{};
        for (auto& x : w) {
            x.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            x.descriptorCount = 1;
            x.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        }
        w[0].dstSet = s_ds_tex;
        w[0].pImageInfo = &raw_s;
        w[1].dstSet = s_ds_pack;
        w[1].pImageInfo = &vram_s;
        w[2].dstSet = s_ds_pack;
        // Binding 1 is the storage slot that make_dsl sets up; the other two writes keep binding 0
        // from the zeroed structure.
        w[2].dstBinding = 1;
        w[2].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        w[2].pImageInfo = &raw_st;
        p_vkUpdateDescriptorSets(s_dev, 3, w, 0, nullptr);
    }
    const VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    // The byte counts of the four layouts have to cover the push constant blocks of their shaders,
    // so a new field in a shader block must be matched here.
    if (!(s_pl_geo = make_pl(VK_NULL_HANDLE, 16, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT)))
        return fail("pl geo");
    if (!(s_pl_tex = make_pl(s_dsl_tex, 48, vf))) return fail("pl tex");
    if (!(s_pl_blit = make_pl(s_dsl_blit, 48, vf))) return fail("pl blit");
    if (!(s_pl_pack = make_pl(s_dsl_pack, 12, VK_SHADER_STAGE_COMPUTE_BIT))) return fail("pl pack");
    s_mod_geo_v = make_module(spv_geo_vert, sizeof spv_geo_vert);
    s_mod_geo_f = make_module(spv_geo_frag, sizeof spv_geo_frag);
    s_mod_tex_v = make_module(spv_geo_tex_vert, sizeof spv_geo_tex_vert);
    s_mod_tex_f = make_module(spv_geo_tex_frag, sizeof spv_geo_tex_frag);
    s_mod_blit_v = make_module(spv_blit_vert, sizeof spv_blit_vert);
    s_mod_blit_f = make_module(spv_blit_frag, sizeof spv_blit_frag);
    // Checked once after all six are attempted. Any that succeeded remain in their globals and are
    // released by destroy_resources.
    if (!s_mod_geo_v || !s_mod_geo_f || !s_mod_tex_v || !s_mod_tex_f || !s_mod_blit_v || !s_mod_blit_f)
        return fail("shader module failed");
    VkShaderModule pack = make_module(spv_pack_comp, sizeof spv_pack_comp);
    if (!pack) return fail("pack module failed");
    VkComputePipelineCreateInfo cpi{};
    cpi.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    cpi.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    cpi.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    cpi.stage.module = pack;
    cpi.stage.pName = "main";
    cpi.layout = s_pl_pack;
    const VkResult pr = p_vkCreateComputePipelines(s_dev, VK_NULL_HANDLE, 1, &cpi, nullptr, &s_pipe_pack);
    // A pipeline does not need its module once created, so the pack module goes at once, whether
    // or not creation succeeded. The six graphics modules must stay, because get_pipeline may use
    // them at any later time.
    p_vkDestroyShaderModule(s_dev, pack, nullptr);
    if (pr != VK_SUCCESS) return fail("pack pipeline failed");
    void* m = nullptr;
    if (!create_buffer_mapped(sizeof(VkGeoVertex) * kGeoRing, &s_vbuf, &s_vbuf_mem, &m)) return 0;
    s_vmap = static_cast<VkGeoVertex*>(m);
    if (!create_buffer_mapped(sizeof(VkTexVertex) * kTexRing, &s_tbuf, &s_tbuf_mem, &m)) return 0;
    s_tmap = static_cast<VkTexVertex*>(m);
    vk_gpu_sync_internal();
    // The flag is raised only when all objects exist, but before the first upload, so code on that
    // path that reads it finds it set. The upload then names the whole VRAM by its first and last
    // coordinates, 0,0 to 1023,511.
    s_ready = 1;
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    return 1;
}

// Returns the cached pipeline for this combination or builds it on first use. kind 0 uses the
// geometry shaders, 1 the textured ones and 2 the blit ones. The filter matters only for kind 1
// and is reduced to 0 or 1, so the other kinds do not build duplicates. Returns null on failure.
VkPipeline get_pipeline(int kind, int blend, int stencil_mode, int no_colour, int filter)
{
    // 30 slots per stage pair and filter: no colour 2, stencil mode 3, blend 5.
    filter = kind == 1 && filter ? 1 : 0;
    // Kind 1, filter 1, blend 2, stencil mode 1 with colour gives 0 + 2 + 12 + 30 + 60 = 104.
    // Arguments are not range-checked: no_colour must be exactly 0 or 1, since a 2 would land on
    // the slot of the next stencil mode.
    const int slot = no_colour + 2 * stencil_mode + 6 * blend + 30 * filter + 60 * kind;
    if (s_pipe_cache[slot]) return s_pipe_cache[slot];
    VkPipelineShaderStageCreateInfo st[2]{};
    for (auto& s : st) {
        s.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        s.pName = "main";
    }
    st[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    st[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    // The flat, Gouraud and textured stages walk triangles only on a target of scale 1.
    // The textured stages take the filter as a second constant.
    const int32_t spec[2] = {s_scale == 1 ? 1 : 0, filter};
    // Constant 0 sits at byte 0 and constant 1 at byte 4 of spec. Because the scale is baked in
    // here but is not part of the slot, cached pipelines are valid for one scale only and must be
    // destroyed when it changes.
    const VkSpecializationMapEntry spec_entries[2] = {{0, 0, sizeof(int32_t)}, {1, sizeof(int32_t), sizeof(int32_t)}};
    const VkSpecializationInfo walk_spec{kind == 1 ? 2u : 1u, spec_entries, kind == 1 ? sizeof spec : sizeof(int32_t), spec};
    // The blit stages receive no constants, and kind 0 receives only the first.
    if (kind != 2)
        for (auto& s : st) s.pSpecializationInfo = &walk_spec;
    st[0].module = kind == 0 ? s_mod_geo_v : kind == 1 ? s_mod_tex_v : s_mod_blit_v;
    st[1].module = kind == 0 ? s_mod_geo_f : kind == 1 ? s_mod_tex_f : s_mod_blit_f;
    VkVertexInputBindingDescription bind{0, kind == 0 ? (uint32_t)sizeof(VkGeoVertex) : (uint32_t)sizeof(VkTexVertex),
                                         VK_VERTEX_INPUT_RATE_VERTEX};
    // The offsets are packed without gaps, and the attributes span 80 bytes here and 140 in the
    // textured table. They must match the field order of VkGeoVertex and VkTexVertex, so a change
    // to either struct has to be repeated here and in the shader inputs.
    const VkVertexInputAttributeDescription geo_attr[6] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},       {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8},
        {2, 0, VK_FORMAT_R32G32B32A32_SINT, 24},  {3, 0, VK_FORMAT_R32G32B32A32_SINT, 40},
        {4, 0, VK_FORMAT_R32G32B32A32_SINT, 56},  {5, 0, VK_FORMAT_R32G32_SINT, 72}};
    const VkVertexInputAttributeDescription tex_attr[13] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},  {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
        {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16}, {3, 0, VK_FORMAT_R32G32_SFLOAT, 32},
        {4, 0, VK_FORMAT_R32G32_SFLOAT, 40}, {5, 0, VK_FORMAT_R32_SFLOAT, 48},
        {6, 0, VK_FORMAT_R32_SFLOAT, 52},    {7, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 56},
        {8, 0, VK_FORMAT_R32_SFLOAT, 72},    {9, 0, VK_FORMAT_R32G32B32A32_SINT, 76},
        {10, 0, VK_FORMAT_R32G32B32A32_SINT, 92}, {11, 0, VK_FORMAT_R32G32B32A32_SINT, 108},
        {12, 0, VK_FORMAT_R32G32B32A32_SINT, 124}};
    VkPipelineVertexInputStateCreateInfo vin{};
    vin.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    // Blits leave the vertex input empty, so they are drawn without a bound vertex buffer.
    if (kind != 2) {
        vin.vertexBindingDescriptionCount = 1;
        vin.pVertexBindingDescriptions = &bind;
        vin.vertexAttributeDescriptionCount = kind == 0 ? 6 : 13;
        vin.pVertexAttributeDescriptions = kind == 0 ? geo_attr : tex_attr;
    }
    VkPipelineInputAssemblyStateCreateInfo ia{};
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Only the counts are given, since viewport and scissor are dynamic and must be set in the
    // command buffer before drawing.
    VkPipelineViewportStateCreateInfo vp{};
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{};
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    // Primitives arrive in either winding, and culling would drop half of them.
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{};
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Only bit 0 is compared and written. Mode 0 always passes and stores the reference bit. Mode
    // 1 draws where the bit equals the reference and leaves it alone. Mode 2 draws on equality and
    // then flips the bit: with reference 0, a pixel at 0 is drawn and becomes 1, so a second
    // fragment on it in the same batch is rejected.
    VkStencilOpState so{};
    so.failOp = VK_STENCIL_OP_KEEP;
    so.depthFailOp = VK_STENCIL_OP_KEEP;
    so.compareMask = 1;
    so.writeMask = 1;
    so.compareOp = stencil_mode == 0 ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_EQUAL;
    so.passOp = stencil_mode == 0 ? VK_STENCIL_OP_REPLACE : stencil_mode == 1 ? VK_STENCIL_OP_KEEP : VK_STENCIL_OP_INVERT;
    VkPipelineDepthStencilStateCreateInfo ds{};
    ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    ds.stencilTestEnable = VK_TRUE;
    ds.front = so;
    ds.back = so;
    VkPipelineColorBlendAttachmentState ba{};
    // With no_colour the draw still runs its stencil operation, so it changes the mask bit alone.
    ba.colorWriteMask = no_colour ? 0u
                                  : (VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                     VK_COLOR_COMPONENT_A_BIT);
    float c = 1.0f;
    // The source alpha always replaces the stored one; only colour is mixed. For a stored 0.8 and
    // a source 0.4, mode 1 averages to 0.6, mode 2 adds to 1.2 before any clamping by the format,
    // mode 3 subtracts the source to 0.4, and mode 4 adds a quarter of the source to reach 0.9.
    if (blend) {
        ba.blendEnable = VK_TRUE;
        ba.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        ba.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
        ba.alphaBlendOp = VK_BLEND_OP_ADD;
        ba.colorBlendOp = VK_BLEND_OP_ADD;
        switch (blend) {
        case 1:
            ba.srcColorBlendFactor = ba.dstColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
            c = 0.5f;
            break;
        case 2: ba.srcColorBlendFactor = ba.dstColorBlendFactor = VK_BLEND_FACTOR_ONE; break;
        case 3:
            ba.srcColorBlendFactor = ba.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
            ba.colorBlendOp = VK_BLEND_OP_REVERSE_SUBTRACT;
            break;
        default:
            ba.srcColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
            ba.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
            c = 0.25f;
            break;
        }
    }
    VkPipelineColorBlendStateCreateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    cb.attachmentCount = 1;
    cb.pAttachments = &ba;
    // The factors above read only the constant's alpha, but all four components are filled. It is
    // not dynamic state, so the weight is fixed in the pipeline.
    for (float& k : cb.blendConstants) k = c;
    // The stencil reference is dynamic so that one pipeline serves both values of the mask bit; it
    // must be set before a draw.
    const VkDynamicState dyn[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                   VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    VkPipelineDynamicStateCreateInfo dy{};
    dy.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dy.dynamicStateCount = 3;
    dy.pDynamicStates = dyn;
    VkGraphicsPipelineCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    ci.stageCount = 2;
    ci.pStages = st;
    ci.pVertexInputState = &vin;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pDepthStencilState = &ds;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dy;
    ci.layout = kind == 0 ? s_pl_geo : kind == 1 ? s_pl_tex : s_pl_blit;
    ci.renderPass = s_rpass;
    VkPipeline p = VK_NULL_HANDLE;
    // A failure leaves the slot empty, so the next call with the same arguments tries again.
    if (p_vkCreateGraphicsPipelines(s_dev, VK_NULL_HANDLE, 1, &ci, nullptr, &p) != VK_SUCCESS) {
        vk_die("graphics pipeline create failed");
        return VK_NULL_HANDLE;
    }
    s_pipe_cache[slot] = p;
    return p;
}

// Destroys everything made above and resets the handles, so creation can run again, for instance
// at another scale. The device must still exist and the GPU must have finished all work using
// these objects. The null checks make it usable after a partial creation and harmless when called
// twice.
void destroy_resources()
{
    s_ready = 0;
    for (auto& p : s_pipe_cache) {
        if (p) p_vkDestroyPipeline(s_dev, p, nullptr);
        p = VK_NULL_HANDLE;
    }
    auto pipe = [](VkPipeline& p) {
        if (p) p_vkDestroyPipeline(s_dev, p, nullptr);
        p = VK_NULL_HANDLE;
    };
    pipe(s_pipe_pack);
    for (VkShaderModule* m : {&s_mod_geo_v, &s_mod_geo_f, &s_mod_tex_v, &s_mod_tex_f, &s_mod_blit_v, &s_mod_blit_f}) {
        if (*m) p_vkDestroyShaderModule(s_dev, *m, nullptr);
        *m = VK_NULL_HANDLE;
    }
    for (VkPipelineLayout* l : {&s_pl_geo, &s_pl_tex, &s_pl_blit, &s_pl_pack}) {
        if (*l) p_vkDestroyPipelineLayout(s_dev, *l, nullptr);
        *l = VK_NULL_HANDLE;
    }
    // Destroying the pool frees its descriptor sets too, so they are not freed one by one.
    if (s_dpool) p_vkDestroyDescriptorPool(s_dev, s_dpool, nullptr);
    s_dpool = VK_NULL_HANDLE;
    s_ds_tex = s_ds_pack = VK_NULL_HANDLE;
    for (VkDescriptorSetLayout* l : {&s_dsl_tex, &s_dsl_blit, &s_dsl_pack}) {
        if (*l) p_vkDestroyDescriptorSetLayout(s_dev, *l, nullptr);
        *l = VK_NULL_HANDLE;
    }
    // The framebuffer goes before the image views it refers to, and the views before their images
    // further down.
    if (s_samp) p_vkDestroySampler(s_dev, s_samp, nullptr);
    if (s_fbo) p_vkDestroyFramebuffer(s_dev, s_fbo, nullptr);
    if (s_rpass) p_vkDestroyRenderPass(s_dev, s_rpass, nullptr);
    s_samp = VK_NULL_HANDLE;
    s_fbo = VK_NULL_HANDLE;
    s_rpass = VK_NULL_HANDLE;
    for (VkImageView* v : {&s_vram_view, &s_raw_view, &s_ds_view, &s_scratch_view, &s_up_view}) {
        if (*v) p_vkDestroyImageView(s_dev, *v, nullptr);
        *v = VK_NULL_HANDLE;
    }
    auto buf = [](VkBuffer& b, VkDeviceMemory& m) {
        if (b) p_vkDestroyBuffer(s_dev, b, nullptr);
        if (m) p_vkFreeMemory(s_dev, m, nullptr);
        b = VK_NULL_HANDLE;
        m = VK_NULL_HANDLE;
    };
    buf(s_vbuf, s_vbuf_mem);
    buf(s_tbuf, s_tbuf_mem);
    // Freeing the memory also ended the mappings, so the write pointers must not outlive it.
    s_vmap = nullptr;
    s_tmap = nullptr;
    VkImage* imgs[5] = {&s_vram_img, &s_raw_img, &s_ds_img, &s_scratch_img, &s_up_img};
    VkDeviceMemory* mems[5] = {&s_vram_mem, &s_raw_mem, &s_ds_mem, &s_scratch_mem, &s_up_mem};
    // The two arrays are parallel, so an image and its memory must share an index. Each image is
    // destroyed before the memory bound to it is freed.
    for (int i = 0; i < 5; ++i) {
        if (*imgs[i]) p_vkDestroyImage(s_dev, *imgs[i], nullptr);
        if (*mems[i]) p_vkFreeMemory(s_dev, *mems[i], nullptr);
        *imgs[i] = VK_NULL_HANDLE;
        *mems[i] = VK_NULL_HANDLE;
    }
    // Images created later start out UNDEFINED, and a leftover layout could make img_to skip a
    // transition that is needed.
    s_vram_layout = s_raw_layout = s_up_layout = s_scratch_layout = VK_IMAGE_LAYOUT_UNDEFINED;
}

}  // namespace psxvk
