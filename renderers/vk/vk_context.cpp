// The Vulkan context: the loader through SDL, the entry points, instance, surface, device choice,
// queue, command pools, swapchain, frame slots, the presentation settings and shutdown.
#include <cstdio>
#include <cstring>

#include "host/sdl3/adapter.h"
#include "renderers/vk/vk_internal.h"

namespace psxvk {

// Brings a Vulkan context up in one fixed chain and later takes it down from the dependent objects
// back to the instance. vk_renderer_init_context goes from the SDL loader to the render targets,
// and each step reads handles that earlier steps left in the shared s_ variables, so the steps
// cannot be reordered. Entry points arrive in three stages, each needing the result of the one
// before. s_ctx_ok becomes 1 only after the last step, and the presenting functions test it before
// any GPU work. create_swapchain and destroy_swapchain also run outside this chain, when
// acquire_present replaces the swapchain.
#define PSXVK_DEFINE(name) PFN_##name p_##name = nullptr;
// Each list expands to one definition per name, for example PFN_vkCreateInstance
// p_vkCreateInstance = nullptr. The same lists drive the extern declarations and the loaders, so a
// name added to a list is declared, defined and loaded together, and init then fails on a driver
// that lacks it.
PSXVK_GLOBAL(PSXVK_DEFINE)
PSXVK_INSTANCE(PSXVK_DEFINE)
PSXVK_DEVICE(PSXVK_DEFINE)
#undef PSXVK_DEFINE
PFN_vkGetInstanceProcAddr p_vkGetInstanceProcAddr = nullptr;
// Stands outside PSXVK_INSTANCE, so it needs this definition and its own load line in
// load_instance.
PFN_vkGetPhysicalDeviceFeatures p_vkGetPhysicalDeviceFeatures = nullptr;

// Borrowed from the caller of vk_renderer_init_context; shutdown does not destroy it.
SDL_Window* s_win = nullptr;
VkInstance s_instance = VK_NULL_HANDLE;
VkSurfaceKHR s_surface = VK_NULL_HANDLE;
VkPhysicalDevice s_phys = VK_NULL_HANDLE;
// Set by choose_device together with s_phys. The queue and both command pools must use this same
// family.
uint32_t s_qfam = 0;
VkPhysicalDeviceMemoryProperties s_memprops{};
VkDevice s_dev = VK_NULL_HANDLE;
VkQueue s_queue = VK_NULL_HANDLE;
VkCommandPool s_cmd_pool = VK_NULL_HANDLE, s_work_pool = VK_NULL_HANDLE;
// Still 0 after an init that stopped halfway, even if a device already exists.
uint8_t s_ctx_ok = 0;
// Null means there is no swapchain at the moment; acquire_present then tries to create one.
VkSwapchainKHR s_swapchain = VK_NULL_HANDLE;
VkFormat s_sc_format = VK_FORMAT_UNDEFINED;
VkExtent2D s_sc_extent{0, 0};
uint32_t s_sc_count = 0;
// These handles belong to the swapchain and disappear with it, so they are not destroyed one by
// one.
VkImage s_sc_images[8] = {};
// The arrays of two are indexed by frame slot, s_frame_idx & 1: frame 4 uses slot 0, frame 5 uses
// slot 1.
VkCommandBuffer s_cmd[2] = {};
VkSemaphore s_sem_acquire[2] = {}, s_sem_render[2] = {};
VkFence s_fence[2] = {};
uint32_t s_frame_idx = 0;
// Both aspect numbers stay positive, since letterbox divides by them. s_scale is the factor from
// native VRAM pixels to pixels of the scaled image.
int s_present_mode_req = 1, s_aspect_num = 4, s_aspect_den = 3, s_scale = 1;
uint32_t s_sc_creations = 0;
int s_sc_win_w = 0, s_sc_win_h = 0;

// Only prints, despite its name: execution continues, so a caller has to return its own failure.
void vk_die(const char* message) { std::printf("psxvarnok: vulkan: %s\n", message); }

namespace {

void vk_log() { vk_die("instance/device/swapchain/VRAM + raw mirror/pipelines ready"); }

// Returns false so that the load macros can report and leave the loader in a single statement.
bool missing(const char* name)
{
    char line[128];
    std::snprintf(line, sizeof line, "missing %s", name);
    vk_die(line);
    return false;
}

// Global entry points are looked up with a null instance, so this can run before vkCreateInstance,
// once p_vkGetInstanceProcAddr is set.
bool load_global()
{
#define PSXVK_LOAD(name)                                                                          \
    p_##name = reinterpret_cast<PFN_##name>(p_vkGetInstanceProcAddr(VK_NULL_HANDLE, #name)); \
    if (!p_##name) return missing(#name);
    PSXVK_GLOBAL(PSXVK_LOAD)
#undef PSXVK_LOAD
    return true;
}

// Needs s_instance, created with the surface extensions SDL asked for. It also fetches
// vkGetDeviceProcAddr, without which load_device could not run.
bool load_instance()
{
#define PSXVK_LOAD(name)                                                                       \
    p_##name = reinterpret_cast<PFN_##name>(p_vkGetInstanceProcAddr(s_instance, #name)); \
    if (!p_##name) return missing(#name);
    PSXVK_INSTANCE(PSXVK_LOAD)
    PSXVK_LOAD(vkGetPhysicalDeviceFeatures)
#undef PSXVK_LOAD
    return true;
}

// Pointers obtained through vkGetDeviceProcAddr are valid for s_dev only, so a newly created
// device needs them loaded again.
bool load_device()
{
#define PSXVK_LOAD(name)                                                              \
    p_##name = reinterpret_cast<PFN_##name>(p_vkGetDeviceProcAddr(s_dev, #name)); \
    if (!p_##name) return missing(#name);
    PSXVK_DEVICE(PSXVK_LOAD)
#undef PSXVK_LOAD
    return true;
}

// The first graphics family that presents to the surface, per device; a discrete GPU scores 2,
// any other 1; only a strictly higher score replaces the choice.
bool choose_device()
{
    // The first call with a null array only reports the count; the second fills the array, limited
    // to the capacity passed in n.
    uint32_t n = 0;
    p_vkEnumeratePhysicalDevices(s_instance, &n, nullptr);
    if (n == 0) {
        vk_die("no Vulkan physical devices");
        return false;
    }
    VkPhysicalDevice devs[8];
    if (n > 8) n = 8;
    p_vkEnumeratePhysicalDevices(s_instance, &n, devs);
    // Zero means nothing usable yet. For an integrated GPU followed by two discrete ones, best
    // goes 0, 1, 2 and the third device is not taken, because 2 > 2 is false.
    int best = 0;
    for (uint32_t d = 0; d < n; ++d) {
        uint32_t nf = 0;
        p_vkGetPhysicalDeviceQueueFamilyProperties(devs[d], &nf, nullptr);
        VkQueueFamilyProperties fams[16];
        if (nf > 16) nf = 16;
        p_vkGetPhysicalDeviceQueueFamilyProperties(devs[d], &nf, fams);
        for (uint32_t f = 0; f < nf; ++f) {
            if (!(fams[f].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
            VkBool32 present = VK_FALSE;
            if (p_vkGetPhysicalDeviceSurfaceSupportKHR(devs[d], f, s_surface, &present) != VK_SUCCESS || !present)
                continue;
            VkPhysicalDeviceProperties props;
            p_vkGetPhysicalDeviceProperties(devs[d], &props);
            const int score = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 2 : 1;
            if (score > best) {
                best = score;
                s_phys = devs[d];
                s_qfam = f;
            }
            // The score depends on the device alone, so further families of the same device could
            // not improve it.
            break;
        }
    }
    if (!best) {
        vk_die("no graphics+present queue family");
        return false;
    }
    p_vkGetPhysicalDeviceMemoryProperties(s_phys, &s_memprops);
    VkPhysicalDeviceProperties props;
    p_vkGetPhysicalDeviceProperties(s_phys, &props);
    std::printf("psxvarnok: vulkan: device = %s\n", props.deviceName);
    return true;
}

}  // namespace

// Returns 1 with a new swapchain in s_swapchain, or 0 without one. The previous swapchain must be
// destroyed first: the handle is overwritten and no old swapchain is passed on.
int create_swapchain()
{
    VkSurfaceCapabilitiesKHR caps;
    if (p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s_phys, s_surface, &caps) != VK_SUCCESS) {
        vk_die("vkCreateSwapchainKHR failed");
        return 0;
    }
    uint32_t nf = 16;
    VkSurfaceFormatKHR fmts[16];
    // Vulkan errors are negative. VK_INCOMPLETE is positive and passes, so a surface with more
    // than 16 formats still works with the first 16.
    if (p_vkGetPhysicalDeviceSurfaceFormatsKHR(s_phys, s_surface, &nf, fmts) < 0 || nf == 0) {
        vk_die("vkCreateSwapchainKHR failed");
        return 0;
    }
    // The first format is the fallback. The preferred one equals kColourFormat, which lets blit_to
    // use a plain copy and draw_overlays copy its pixels unconverted.
    VkSurfaceFormatKHR fmt = fmts[0];
    for (uint32_t i = 0; i < nf; ++i)
        if (fmts[i].format == VK_FORMAT_B8G8R8A8_UNORM && fmts[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
            fmt = fmts[i];
    s_sc_format = fmt.format;
    // Kept for acquire_present, which compares it with the current window size to notice a resize.
    sdl3::SDL_GetWindowSizeInPixels(s_win, &s_sc_win_w, &s_sc_win_h);
    VkExtent2D ext = caps.currentExtent;
    // This special width means the surface has no size of its own and takes that of the swapchain,
    // so the window's pixel size is used, at least 1 by 1.
    if (ext.width == 0xFFFFFFFFu) {
        int w = 0, h = 0;
        sdl3::SDL_GetWindowSizeInPixels(s_win, &w, &h);
        ext.width = (uint32_t)(w > 0 ? w : 1);
        ext.height = (uint32_t)(h > 0 ? h : 1);
    }
    s_sc_extent = ext;
    if (ext.width == 0 || ext.height == 0) return 0;  // no area: retried at the next frame
    // One image above the minimum leaves a spare while the others are held for display. A maximum
    // of 0 means no limit; with minimum 2 and maximum 2, the count goes from 3 back to 2.
    uint32_t count = caps.minImageCount + 1;
    if (caps.maxImageCount != 0 && count > caps.maxImageCount) count = caps.maxImageCount;
    const VkPresentModeKHR want = s_present_mode_req ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
    uint32_t nm = 8;
    VkPresentModeKHR modes[8];
    // FIFO is the one mode Vulkan guarantees, so it stays unless the wanted mode is listed.
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    if (p_vkGetPhysicalDeviceSurfacePresentModesKHR(s_phys, s_surface, &nm, modes) >= 0)
        for (uint32_t i = 0; i < nm; ++i)
            if (modes[i] == want) mode = want;
    VkSwapchainCreateInfoKHR ci{};
    ci.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    ci.surface = s_surface;
    ci.minImageCount = count;
    ci.imageFormat = fmt.format;
    ci.imageColorSpace = fmt.colorSpace;
    ci.imageExtent = ext;
    ci.imageArrayLayers = 1;
    // Pictures reach the swapchain through clears, copies and blits, which all need the transfer
    // destination usage.
    ci.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.preTransform = caps.currentTransform;
    ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    ci.presentMode = mode;
    ci.clipped = VK_TRUE;
    if (p_vkCreateSwapchainKHR(s_dev, &ci, nullptr, &s_swapchain) != VK_SUCCESS) {
        s_swapchain = VK_NULL_HANDLE;
        vk_die("vkCreateSwapchainKHR failed");
        return 0;
    }
    s_sc_count = 8;
    p_vkGetSwapchainImagesKHR(s_dev, s_swapchain, &s_sc_count, nullptr);
    if (s_sc_count > 8) s_sc_count = 8;
    p_vkGetSwapchainImagesKHR(s_dev, s_swapchain, &s_sc_count, s_sc_images);
    ++s_sc_creations;
    return 1;
}

// The GPU must have finished with the images; the callers wait for the device to go idle first.
void destroy_swapchain()
{
    if (s_swapchain) p_vkDestroySwapchainKHR(s_dev, s_swapchain, nullptr);
    s_swapchain = VK_NULL_HANDLE;
    s_sc_count = 0;
}

// Needs s_cmd_pool. If a creation fails midway, the remaining handles stay null, and shutdown
// checks each one before destroying it.
int create_sync()
{
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = s_cmd_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 2;
    if (p_vkAllocateCommandBuffers(s_dev, &ai, s_cmd) != VK_SUCCESS) {
        vk_die("vkAllocateCommandBuffers failed");
        return 0;
    }
    VkSemaphoreCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkFenceCreateInfo fi{};
    fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // acquire_present waits on a slot's fence before that slot has ever been submitted. An
    // unsignalled fence would block the first frame forever.
    fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    for (int k = 0; k < 2; ++k) {
        if (p_vkCreateSemaphore(s_dev, &si, nullptr, &s_sem_acquire[k]) != VK_SUCCESS ||
            p_vkCreateSemaphore(s_dev, &si, nullptr, &s_sem_render[k]) != VK_SUCCESS ||
            p_vkCreateFence(s_dev, &fi, nullptr, &s_fence[k]) != VK_SUCCESS) {
            vk_die("sync object creation failed");
            return 0;
        }
    }
    return 1;
}

}  // namespace psxvk

using namespace psxvk;

// Returns 1 when everything is ready and 0 at the first step that fails. Objects made before the
// failure stay in the s_ variables.
extern "C" int vk_renderer_init_context(SDL_Window* window)
{
    s_win = window;
    coherence_reset();
    if (!sdl3::SDL_Vulkan_LoadLibrary(nullptr)) {
        vk_die("SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)");
        return 0;
    }
    p_vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(sdl3::SDL_Vulkan_GetVkGetInstanceProcAddr());
    if (!p_vkGetInstanceProcAddr) {
        vk_die("no vkGetInstanceProcAddr from SDL");
        return 0;
    }
    if (!load_global()) return 0;
    uint32_t next = 0;
    const char* const* names = sdl3::SDL_Vulkan_GetInstanceExtensions(&next);
    if (!names) {
        vk_die("SDL_Vulkan_GetInstanceExtensions failed");
        return 0;
    }
    const char* kept[16];
    if (next > 16) next = 16;
    for (uint32_t i = 0; i < next; ++i) kept[i] = names[i];
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "psxvarnok";
    app.apiVersion = VK_MAKE_API_VERSION(0, 1, 1, 0);
    VkInstanceCreateInfo ici{};
    ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ici.pApplicationInfo = &app;
    ici.enabledExtensionCount = next;
    ici.ppEnabledExtensionNames = kept;
    if (p_vkCreateInstance(&ici, nullptr, &s_instance) != VK_SUCCESS) {
        s_instance = VK_NULL_HANDLE;
        vk_die("vkCreateInstance failed");
        return 0;
    }
    if (!load_instance()) return 0;
    // The surface has to exist before choose_device, which asks each queue family whether it can
    // present to it.
    if (!sdl3::SDL_Vulkan_CreateSurface(window, s_instance, nullptr, &s_surface)) {
        vk_die("SDL_Vulkan_CreateSurface failed");
        return 0;
    }
    if (!choose_device()) return 0;
    // The pack shader writes an r16ui storage image: that needs the extended storage formats.
    VkPhysicalDeviceFeatures offered{};
    p_vkGetPhysicalDeviceFeatures(s_phys, &offered);
    if (!offered.shaderStorageImageExtendedFormats) {
        vk_die("device lacks shaderStorageImageExtendedFormats");
        return 0;
    }
    VkPhysicalDeviceFeatures enabled{};
    // Requesting a feature the device does not offer makes vkCreateDevice fail, hence the check
    // above; all other features stay off.
    enabled.shaderStorageImageExtendedFormats = VK_TRUE;
    const float prio = 1.0f;
    VkDeviceQueueCreateInfo qci{};
    qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    qci.queueFamilyIndex = s_qfam;
    qci.queueCount = 1;
    qci.pQueuePriorities = &prio;
    const char* dext[1] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo dci{};
    dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = 1;
    dci.ppEnabledExtensionNames = dext;
    dci.pEnabledFeatures = &enabled;
    if (p_vkCreateDevice(s_phys, &dci, nullptr, &s_dev) != VK_SUCCESS) {
        s_dev = VK_NULL_HANDLE;
        vk_die("vkCreateDevice failed");
        return 0;
    }
    if (!load_device()) return 0;
    p_vkGetDeviceQueue(s_dev, s_qfam, 0, &s_queue);
    VkCommandPoolCreateInfo pci{};
    pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pci.queueFamilyIndex = s_qfam;
    // Lets acquire_present reset each frame's command buffer individually. The work pool below
    // lacks this flag, so its buffers can only be reset through the whole pool.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    if (p_vkCreateCommandPool(s_dev, &pci, nullptr, &s_cmd_pool) != VK_SUCCESS) {
        vk_die("vkCreateCommandPool failed");
        return 0;
    }
    pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    if (p_vkCreateCommandPool(s_dev, &pci, nullptr, &s_work_pool) != VK_SUCCESS) {
        vk_die("vkCreateCommandPool(work) failed");
        return 0;
    }
    if (!create_swapchain() || !create_sync() || !create_vram_image() || !create_render_targets()) return 0;
    s_ctx_ok = 1;
    vk_log();
    return 1;
}

extern "C" void vk_renderer_shutdown(void)
{
    if (!s_dev) return;
    // Nothing may be destroyed while the GPU still uses it, so this wait comes before all the
    // releases.
    p_vkDeviceWaitIdle(s_dev);
    vk_gpu_sync_internal();
    present_free_all();
    staging_destroy_all();
    wide_free_all();
    destroy_resources();
    for (int k = 0; k < 2; ++k) {
        if (s_sem_acquire[k]) p_vkDestroySemaphore(s_dev, s_sem_acquire[k], nullptr);
        if (s_sem_render[k]) p_vkDestroySemaphore(s_dev, s_sem_render[k], nullptr);
        if (s_fence[k]) p_vkDestroyFence(s_dev, s_fence[k], nullptr);
        s_sem_acquire[k] = s_sem_render[k] = VK_NULL_HANDLE;
        s_fence[k] = VK_NULL_HANDLE;
        // Only the handle is cleared here; destroying s_cmd_pool below frees the command buffers.
        s_cmd[k] = VK_NULL_HANDLE;
    }
    destroy_swapchain();
    if (s_work_pool) p_vkDestroyCommandPool(s_dev, s_work_pool, nullptr);
    if (s_cmd_pool) p_vkDestroyCommandPool(s_dev, s_cmd_pool, nullptr);
    s_work_pool = s_cmd_pool = VK_NULL_HANDLE;
    p_vkDestroyDevice(s_dev, nullptr);
    // Child objects go before their parents: swapchain and pools before the device, the surface
    // before the instance. With s_dev null, a second shutdown returns at once.
    s_dev = VK_NULL_HANDLE;
    if (s_surface) p_vkDestroySurfaceKHR(s_instance, s_surface, nullptr);
    s_surface = VK_NULL_HANDLE;
    if (s_instance) p_vkDestroyInstance(s_instance, nullptr);
    s_instance = VK_NULL_HANDLE;
    s_ctx_ok = 0;
    s_frame_idx = 0;
}

// Zero asks for immediate mode, any other value for mailbox. It takes effect when a swapchain is
// next created; the current one keeps its mode.
extern "C" void vk_renderer_set_present_mode(int mode) { s_present_mode_req = mode; }

// A pair with either number at zero or below, such as 16 and 0, selects 4:3, which keeps letterbox
// from dividing by zero.
extern "C" void vk_renderer_set_display_aspect(int num, int den)
{
    if (num > 0 && den > 0) {
        s_aspect_num = num;
        s_aspect_den = den;
    } else {
        s_aspect_num = 4;
        s_aspect_den = 3;
    }
}

// Copies the current values without touching the GPU. After destroy_swapchain the image count is
// 0, while the size and format still describe the last swapchain.
extern "C" void vk_renderer_facts(VkRendererFacts* out)
{
    if (!out) return;
    out->ready = s_ready;
    out->scale = s_scale;
    out->sc_width = s_sc_extent.width;
    out->sc_height = s_sc_extent.height;
    out->sc_images = s_sc_count;
    out->sc_format = (uint32_t)s_sc_format;
    out->swapchain_creations = s_sc_creations;
    out->frames = s_frame_idx;
}
