// The C services mod plugins call: option and resource reads of the committed plan, guest
// memory through the bus, the two mod memory regions and a few display facts.
#include <cstring>

#include "core/bus/memory.h"
#include "core/exec/code_guard.h"
#include "core/exec/fntrace.h"
#include "gpu/gpu.h"
#include "gpu/widescreen.h"
#include "mods/runtime/mod_runtime_api.h"
#include "mods/runtime/runtime_state.h"
#include "platform/path_text.h"

using namespace PSXVarnokV4;

namespace {

// Gives plugins a C interface to the committed plan, guest memory and the display. The text
// services share one contract: 1 with a terminated string in the caller's buffer, or 0, and both
// go through copy_out, which copies the whole text or nothing. They depend on the runtime state
// being initialised with a valid plan, and the resource lookup also on the plugin now being
// called. The memory and display services pass straight on to the bus, the allocators and the GPU
// queries.
int copy_out(const std::string& text, char* buffer, size_t size)
{
    if (text.empty() || size < text.size() + 1) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace

extern "C" {

int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                         size_t size)
{
    // Cleared before the checks, so a failed call leaves an empty string and not the buffer's old
    // contents.
    if (buffer && size) buffer[0] = 0;
    if (!package_id || !feature_id || !option_id || !buffer || !size) return 0;
    const RuntimeMods& s = state();
    if (!s.initialized || !s.active.ok) return 0;
    return copy_out(s.manager.feature_option_value(package_id, feature_id, option_id), buffer, size);
}

int psx_mod_current_resource_path(const char* resource_id, char* buffer, size_t size)
{
    if (buffer && size) buffer[0] = 0;
    if (!resource_id || !resource_id[0] || !buffer || !size) return 0;
    const RuntimeMods& s = state();
    // A resource id is resolved for the current plugin, which the VBLANK hook sets around each
    // call; with none set the answer is 0.
    if (!s.active.ok || !s.initialized || !s.current_plugin) return 0;
    for (const ModResolution::Resource& r : s.active.resources) {
        // Ids are matched within the plugin's own package and feature, so two packages can use the
        // same id without a clash.
        if (r.package_id == s.current_plugin->package_id && r.feature_id == s.current_plugin->feature_id &&
            r.resource_id == resource_id)
            return copy_out(psx_path_text(r.path), buffer, size);
    }
    return 0;
}

uint32_t psx_mod_read_byte(uint32_t address) { return psx_read_byte(address); }
uint32_t psx_mod_read_half(uint32_t address) { return psx_read_half(address); }
uint32_t psx_mod_read_word(uint32_t address) { return psx_read_word(address); }
void psx_mod_write_byte(uint32_t address, uint32_t value) { psx_write_byte(address, value); }
void psx_mod_write_half(uint32_t address, uint32_t value) { psx_write_half(address, value); }
void psx_mod_write_word(uint32_t address, uint32_t value) { psx_write_word(address, value); }

// Unlike psx_mod_write_word, this also marks the four bytes as executable, at the address without
// its segment bits.
void psx_mod_write_code_word(uint32_t address, uint32_t word)
{
    psx_write_word(address, word);
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment) { return psx_mod_memory_alloc(length, alignment); }
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment)
{
    return psx_mod_gpu_dma_memory_alloc(length, alignment);
}

int32_t psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }

uint32_t psx_mod_display_width(void)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return static_cast<uint32_t>(info.width);
}

uint32_t psx_mod_display_height(void)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return static_cast<uint32_t>(info.visible_height);
}

int psx_mod_game_started(void) { return fntrace_is_game_started(); }

}
