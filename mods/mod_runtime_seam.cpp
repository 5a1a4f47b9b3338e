// Mod runtime placeholders: no plan is committed, so the hooks find nothing to apply, the
// plan's plugin list is empty and option and resource reads answer "no plan".
#include "mods/mod_runtime.h"

#include <filesystem>
#include <string>
#include <vector>

#include "core/exec/code_guard.h"
#include "core/bus/memory.h"
#include "mods/plugins/mod_plugins.h"

extern "C" {

void mod_runtime_on_dispatch(uint32_t) {}
void mod_runtime_on_vblank(void) {}
uint32_t g_mod_function_entry_hooks = 0;
void psx_mod_function_entry(CPUState*, uint32_t) {}

void psx_mod_write_code_word(uint32_t address, uint32_t word)
{
    psx_write_word(address, word);
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

int psx_mod_option_value(const char*, const char*, const char*, char* buffer, size_t size)
{
    if (buffer && size) buffer[0] = 0;
    return 0;
}

int psx_mod_current_resource_path(const char*, char* buffer, size_t size)
{
    if (buffer && size) buffer[0] = 0;
    return 0;
}

}

namespace {

const std::vector<PSXVarnokV4::ModResolution::Plugin>& active_plan_plugins()
{
    static const std::vector<PSXVarnokV4::ModResolution::Plugin> none;
    return none;
}

}  // namespace

// Start-up's calls (declared with start-up until the mod runtime is built).
extern "C" {

void mod_runtime_activate_plugins(void)
{
    for (const auto& plugin : active_plan_plugins()) PSXVarnokV4::mod_invoke_activation_plugin(plugin.id);
}
void mod_runtime_enable_disc_patches(void) {}

}

namespace PSXVarnokV4 {

bool mod_runtime_initialize(const std::filesystem::path&, const std::string&, uint32_t, const std::string&,
                            std::string&);
bool mod_runtime_commit(const std::string&, std::string*);
bool mod_runtime_clear_for_netplay(std::string*);
std::filesystem::path mod_runtime_effective_disc_path();

bool mod_runtime_initialize(const std::filesystem::path&, const std::string&, uint32_t, const std::string&,
                            std::string&)
{
    return true;
}

bool mod_runtime_commit(const std::string&, std::string*) { return true; }
bool mod_runtime_clear_for_netplay(std::string*) { return true; }
std::filesystem::path mod_runtime_effective_disc_path() { return {}; }

}  // namespace PSXVarnokV4
