// Services start-up calls whose own headers belong to components still being built (the SIO
// port, the memory cards, the mod runtime's start-up calls); their definitions live with those
// components.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

extern "C" {

typedef struct MemcardSlots {
    const char* card1_path;
    int32_t card1_enabled;
    const char* card2_path;
    int32_t card2_enabled;
} MemcardSlots;

typedef struct MemcardSummary {
    int32_t formatted;
    int32_t used_blocks;
    uint8_t used[15];
} MemcardSummary;

void memcard_init_slots(const char* card_dir, const MemcardSlots* slots);
void memcard_flush_all(void);
int memcard_summary_path(const char* path, MemcardSummary* out);

void sio_set_multitap_port(int on_port_2);
void sio_set_multitap_analog(int on);
int sio_get_multitap_analog(void);
int sio_pad_on_multitap(int port);
void sio_set_legacy_cfg(int on);
void sio_set_pad_connected(int port, int connected);
void sio_set_pad_analog(int port, int analog, int lx, int ly, int rx, int ry);
void sio_set_pad_config_capable(int port, int capable);
void sio_netplay_canonicalize_session_pads(int count);
}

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
