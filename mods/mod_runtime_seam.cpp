// Mod runtime and text translation placeholders: no plan and no tables are loaded.
#include "mods/mod_runtime.h"

#include <filesystem>
#include <string>

#include "core/exec/code_guard.h"
#include "core/bus/memory.h"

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

void builtin_pgxp_activate(void) {}
void text_xlate_on_dispatch(CPUState*, uint32_t) {}
void text_xlate_vram_upload(int, int, int, int) {}

}

// Start-up's calls (declared with start-up until the mod runtime is built).
extern "C" {

void mod_runtime_activate_plugins(void) {}
void mod_runtime_enable_disc_patches(void) {}
void text_xlate_init(const char*, const char*) {}
void text_xlate_set_language(const char*) {}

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
