// Services start-up calls: the SIO port and the memory cards from their own headers; the mod
// runtime's and text translation's start-up calls, whose components are still being built, here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"

extern "C" {
/* Mod runtime and text translation: the committed plan's plugins and disc patches. */
void mod_runtime_activate_plugins(void);
void mod_runtime_enable_disc_patches(void);
void text_xlate_init(const char* project_folder, const char* language);
void text_xlate_set_language(const char* code);
}

namespace PSXVarnokV4 {

bool mod_runtime_initialize(const std::filesystem::path& mods_folder, const std::string& game_id, uint32_t entry_pc,
                            const std::string& program_path, std::string& error);
bool mod_runtime_commit(const std::string& disc_path, std::string* error);
bool mod_runtime_clear_for_netplay(std::string* error);
// The disc the committed plan wants mounted instead of the stock one; empty without one.
std::filesystem::path mod_runtime_effective_disc_path();

}  // namespace PSXVarnokV4
