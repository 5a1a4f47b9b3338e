// Mod runtime: the one committed mod plan of the running game, its commit, its guarded writes
// into guest RAM, disc-sector patching, derived disc images and the services mod plugins call.
// May call mod resolution and the plugin registry, the guest bus and code guards, the disc
// readers and checksums, the display queries and platform jobs (for the external decoder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/psx_abi.h"
#include "mods/mod_disc.h"
#include "mods/mod_runtime.h"

extern "C" {
void mod_runtime_on_savestate_loaded(void);
void mod_runtime_enable_disc_patches(void);
void mod_runtime_activate_plugins(void);

typedef void (*PsxModFunctionEntryFn)(CPUState* ctx, uint32_t address);
// 1 registered; 0 for a null or empty name, a null function, address 0 or a repeated name/address.
int psx_mod_register_function_entry_plugin(const char* name, uint32_t address, PsxModFunctionEntryFn fn);

uint32_t psx_mod_read_byte(uint32_t address);
uint32_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint32_t value);
void psx_mod_write_half(uint32_t address, uint32_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment);
int32_t psx_mod_widescreen_x_margin(void);
uint32_t psx_mod_display_width(void);
uint32_t psx_mod_display_height(void);
int psx_mod_game_started(void);
}

namespace PSXVarnokV4 {

bool mod_runtime_initialize(const std::filesystem::path& mods_folder, const std::string& game_id, uint32_t entry_pc,
                            const std::string& program_path, std::string& error);
bool mod_runtime_commit(const std::string& disc_path, std::string* error);
bool mod_runtime_clear_for_netplay(std::string* error);
const std::string& mod_runtime_fingerprint();
// The derived-disc cache file the committed plan mounts instead of the stock disc; empty without one.
std::filesystem::path mod_runtime_effective_disc_path();

// Lower-case hex SHA-256 of an image: every raw sector of a CHD, the data file's bytes otherwise.
// An empty path gives true and an empty text.
bool sha256_file(const std::filesystem::path& path, std::string& out, std::string* error);
// The file holding the image's bytes: a cue sheet's first FILE, else the path itself. Empty with
// the text in the runtime's last error when it cannot be found.
std::filesystem::path raw_image_path(const std::filesystem::path& stock);
// One argument quoted for a Windows command line.
std::wstring quote_windows_argument(const std::wstring& text);

// The runtime's last failure text (commit or launcher edit).
const std::string& mod_runtime_last_error();

}  // namespace PSXVarnokV4
