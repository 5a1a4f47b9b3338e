// Shared by the Vulkan renderer's files only: the entry points, the module state and the routines
// one file of the renderer calls in another. Main thread only, no locks.
#pragma once

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <cstdint>

#include "renderers/vk/vk_renderer.h"

namespace psxvk {

// ---- entry points: global, instance-level, device-level ----
#define PSXVK_GLOBAL(X) X(vkCreateInstance) X(vkEnumerateInstanceExtensionProperties) X(vkEnumerateInstanceLayerProperties)
#define PSXVK_INSTANCE(X)                                                                                        \
    X(vkDestroyInstance) X(vkEnumeratePhysicalDevices) X(vkGetPhysicalDeviceProperties)                          \
    X(vkGetPhysicalDeviceQueueFamilyProperties) X(vkGetPhysicalDeviceMemoryProperties)                           \
    X(vkGetPhysicalDeviceFormatProperties) X(vkGetPhysicalDeviceSurfaceSupportKHR)                               \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) X(vkGetPhysicalDeviceSurfaceFormatsKHR)                         \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR) X(vkCreateDevice) X(vkDestroySurfaceKHR) X(vkGetDeviceProcAddr)
// vkGetPhysicalDeviceFeatures is looked up but optional: the pack shader's r16ui storage format
// is asked for when the device offers it.
#define PSXVK_DEVICE(X)                                                                                          \
    X(vkDestroyDevice) X(vkGetDeviceQueue) X(vkDeviceWaitIdle) X(vkQueueWaitIdle) X(vkQueueSubmit)               \
    X(vkCreateSwapchainKHR) X(vkDestroySwapchainKHR) X(vkGetSwapchainImagesKHR) X(vkAcquireNextImageKHR)         \
    X(vkQueuePresentKHR) X(vkCreateImageView) X(vkDestroyImageView) X(vkCreateImage) X(vkDestroyImage)           \
    X(vkGetImageMemoryRequirements) X(vkBindImageMemory) X(vkCreateBuffer) X(vkDestroyBuffer)                    \
    X(vkGetBufferMemoryRequirements) X(vkBindBufferMemory) X(vkAllocateMemory) X(vkFreeMemory) X(vkMapMemory)    \
    X(vkUnmapMemory) X(vkCreateCommandPool) X(vkDestroyCommandPool) X(vkResetCommandPool)                        \
    X(vkAllocateCommandBuffers) X(vkFreeCommandBuffers) X(vkBeginCommandBuffer) X(vkEndCommandBuffer)            \
    X(vkResetCommandBuffer) X(vkCreateSemaphore) X(vkDestroySemaphore) X(vkCreateFence) X(vkDestroyFence)        \
    X(vkWaitForFences) X(vkResetFences) X(vkCmdPipelineBarrier) X(vkCmdClearColorImage)                          \
    X(vkCmdClearDepthStencilImage) X(vkCmdCopyBufferToImage) X(vkCmdCopyImageToBuffer) X(vkCmdBlitImage)         \
    X(vkCmdCopyImage) X(vkCreateRenderPass) X(vkDestroyRenderPass) X(vkCreateFramebuffer)                        \
    X(vkDestroyFramebuffer) X(vkCreateShaderModule) X(vkDestroyShaderModule) X(vkCreatePipelineLayout)           \
    X(vkDestroyPipelineLayout) X(vkCreateGraphicsPipelines) X(vkCreateComputePipelines) X(vkDestroyPipeline)     \
    X(vkCreateDescriptorSetLayout) X(vkDestroyDescriptorSetLayout) X(vkCreateDescriptorPool)                     \
    X(vkDestroyDescriptorPool) X(vkAllocateDescriptorSets) X(vkUpdateDescriptorSets) X(vkCreateSampler)          \
    X(vkDestroySampler) X(vkCmdBeginRenderPass) X(vkCmdEndRenderPass) X(vkCmdBindPipeline)                       \
    X(vkCmdBindVertexBuffers) X(vkCmdBindDescriptorSets) X(vkCmdPushConstants) X(vkCmdSetViewport)               \
    X(vkCmdSetScissor) X(vkCmdSetStencilReference) X(vkCmdDispatch) X(vkCmdDraw) X(vkCmdClearAttachments)

#define PSXVK_DECLARE(name) extern PFN_##name p_##name;
PSXVK_GLOBAL(PSXVK_DECLARE)
PSXVK_INSTANCE(PSXVK_DECLARE)
PSXVK_DEVICE(PSXVK_DECLARE)
#undef PSXVK_DECLARE
extern PFN_vkGetInstanceProcAddr p_vkGetInstanceProcAddr;
extern PFN_vkGetPhysicalDeviceFeatures p_vkGetPhysicalDeviceFeatures;

void vk_die(const char* message);

// ---- vertex formats ----
// walk: the triangle's words for the walking fragment stage (all zero: drawn as given).
struct VkGeoVertex {
    float x, y, r, g, b, a;
    int32_t walk[14];
};
struct VkTexVertex {
    float x, y, u, v, r, g, b, a, page_x, page_y, clut_x, clut_y, depth, raw, u0, v0, u1, v1, q;
    int32_t walk[16];
};
static_assert(sizeof(VkGeoVertex) == 80 && sizeof(VkTexVertex) == 140, "vertex layouts");

// The scaled VRAM image, its scratch copy and the wide surfaces: the swapchain's usual order, so
// that a picture shown at its own size is a plain copy.
constexpr VkFormat kColourFormat = VK_FORMAT_B8G8R8A8_UNORM;

constexpr int kGeoRing = 65536;
constexpr int kTexRing = 24576;

struct Rect {
    int valid, x0, y0, x1, y1;
};
struct UploadRect {
    int used, x0, y0, x1, y1;
};

struct VkPerfFrame {
    uint32_t f;
    uint64_t qpc;
    uint32_t wait_us, acquire_us, present_us, alloc, alloc_kb, oneshot, submit, sync, pack, blit, upload, copy, geo,
        tex, wide, wclr;
};
extern VkPerfFrame s_perf_cur;

// ---- context (vk_context.cpp) ----
extern SDL_Window* s_win;
extern VkInstance s_instance;
extern VkSurfaceKHR s_surface;
extern VkPhysicalDevice s_phys;
extern uint32_t s_qfam;
extern VkPhysicalDeviceMemoryProperties s_memprops;
extern VkDevice s_dev;
extern VkQueue s_queue;
extern VkCommandPool s_cmd_pool, s_work_pool;
extern uint8_t s_ctx_ok;
extern VkSwapchainKHR s_swapchain;
extern VkFormat s_sc_format;
extern VkExtent2D s_sc_extent;
extern uint32_t s_sc_count;
extern VkImage s_sc_images[8];
extern VkCommandBuffer s_cmd[2];
extern VkSemaphore s_sem_acquire[2], s_sem_render[2];
extern VkFence s_fence[2];
extern uint32_t s_frame_idx;
extern int s_present_mode_req, s_aspect_num, s_aspect_den, s_scale;
extern uint32_t s_sc_creations;
extern int s_sc_win_w, s_sc_win_h;  // the window's pixel size when the swapchain was made
int create_swapchain();
int create_sync();
void destroy_swapchain();

// ---- images, render targets, pipelines (vk_resources.cpp) ----
extern VkImage s_vram_img, s_raw_img, s_ds_img, s_scratch_img, s_up_img;
extern VkImageView s_vram_view, s_raw_view, s_ds_view, s_scratch_view, s_up_view;
extern VkDeviceMemory s_vram_mem, s_raw_mem, s_ds_mem, s_scratch_mem, s_up_mem;
extern VkFormat s_ds_format;
extern VkImageLayout s_vram_layout, s_raw_layout, s_up_layout, s_scratch_layout;
extern VkRenderPass s_rpass;
extern VkFramebuffer s_fbo;
extern VkSampler s_samp;
extern VkDescriptorSetLayout s_dsl_tex, s_dsl_blit, s_dsl_pack;
extern VkDescriptorPool s_dpool;
extern VkDescriptorSet s_ds_tex, s_ds_pack, s_ds_blit_ring[64];
extern VkPipelineLayout s_pl_geo, s_pl_tex, s_pl_blit, s_pl_pack;
extern VkShaderModule s_mod_geo_v, s_mod_geo_f, s_mod_tex_v, s_mod_tex_f, s_mod_blit_v, s_mod_blit_f;
extern VkPipeline s_pipe_pack, s_pipe_cache[180];
extern VkBuffer s_vbuf, s_tbuf;
extern VkDeviceMemory s_vbuf_mem, s_tbuf_mem;
extern VkGeoVertex* s_vmap;
extern VkTexVertex* s_tmap;
extern VkCommandBuffer s_work_cb;
extern uint8_t s_work_pending, s_ready;
int create_vram_image();
int create_render_targets();
void destroy_resources();
VkCommandBuffer begin_oneshot();
void img_to(VkCommandBuffer cmd, VkImage image, VkImageLayout* tracker, VkImageLayout layout);
void barrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to);
int make_image(VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage, VkImageAspectFlags aspect,
               VkImage* image, VkDeviceMemory* memory, VkImageView* view);
int create_buffer_mapped(VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory, void** map);
int find_memory(uint32_t type_bits, VkMemoryPropertyFlags flags);
VkPipeline get_pipeline(int kind, int blend, int stencil_mode, int no_colour, int filter = 0);
inline float vk_shift() { return 0.5f / (float)s_scale - 1.0f / 64.0f; }

// ---- coherence and batches (vk_coherence.cpp) ----
extern uint16_t* s_vram;
extern UploadRect s_up_rects[64];
extern int s_up_nrects;
extern int s_ds_blit_idx;
extern int s_vbase, s_vcount, s_tbase, s_tcount;
extern int s_geo_semi, s_geo_mask, s_geo_check;
extern int s_tb_semi, s_tb_mask, s_tb_check, s_tb_filter, s_tb_twin[4];
extern int s_da_x1, s_da_y1, s_da_x2, s_da_y2;
extern Rect s_geo_bbox, s_pack_dirty;
extern uint8_t s_geo_mirror_suppress, s_gpu_dirty;
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload();
void flush_geometry();
void flush_tex_batch();
void pack_flush();
void ensure_cpu();
void vk_gpu_sync_internal();
// The recorded work handed to the queue without waiting; its buffers and rings are reused only
// after a vk_gpu_sync_internal.
void work_submit();
void coherence_reset();  // a new context starts with empty queues and rings
int make_staging(VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory, void** map);
void staging_release(VkBuffer buffer, VkDeviceMemory memory);
void staging_destroy(VkBuffer buffer, VkDeviceMemory memory);
void staging_destroy_all();
void pending_release(VkBuffer buffer, VkDeviceMemory memory);
VkDescriptorSet next_blit_set(VkImageView view);
// The main pass over `area` (native pixels, inclusive), its scissor the same rectangle.
void main_pass_begin(VkCommandBuffer cmd, const Rect& area);
Rect draw_area_rect();  // the drawing area inside the VRAM (native pixels, inclusive)
// The batches share one main pass over the drawing area until other work comes between them:
// batch_pass continues it (or ends it and begins a new one), main_pass_close ends it and leaves
// the scaled image ready to be read by transfers. begin_oneshot ends it too.
VkCommandBuffer batch_pass();
void main_pass_close();
void rect_union(Rect& r, int x0, int y0, int x1, int y1);

// ---- renderer table (vk_table.cpp) ----
extern Rect s_d24_skip_fb;
extern int s_depth24_skip_up;
void depth24_mark_scanout_band();
extern const GpuBackend VK_BACKEND;

// ---- wide surfaces (vk_wide.cpp) ----
extern int s_wide_w, s_wide_offset, s_wide_cur, s_wide_cur_base;
extern VkImage s_wide_img[4], s_wide_ds_img[4];
extern VkDeviceMemory s_wide_mem[4], s_wide_ds_mem[4];
extern VkImageView s_wide_view[4], s_wide_ds_view[4];
extern VkFramebuffer s_wide_fb[4];
extern VkImageLayout s_wide_layout[4];
extern int s_wide_base[4];
void wide_pass_begin(VkCommandBuffer cmd);
void wide_free_all();
int wide_surf_for(int base);
void wide_configure(int width, int offset);
void wide_set_target(int base);
void wide_disable_target();
void wide_clear(int base, int y, int h, uint16_t colour);
void wide_clear_margins(int base, int y, int h, uint16_t colour, int sides);
int render_wide_display(uint32_t* out, int pitch, int base, int y, int h);

// ---- presentation (vk_present.cpp) ----
void present_free_all();
uint64_t perf_now_us();

}  // namespace psxvk
