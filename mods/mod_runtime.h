/* Mod runtime and text-translation services the core calls. No mod plan or translation table
 * is active yet: the dispatch and VBLANK hooks do nothing and no plugin is registered. Plain C. */
#ifndef PSX_MODS_MOD_RUNTIME_H
#define PSX_MODS_MOD_RUNTIME_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

void mod_runtime_on_dispatch(uint32_t pc);
void mod_runtime_on_vblank(void);
void psx_mod_function_entry(CPUState* ctx, uint32_t pc);
/* Writes the word through the bus and marks it code-dirty. */
void psx_mod_write_code_word(uint32_t address, uint32_t word);
void builtin_pgxp_activate(void);

/* Start-up calls. No package is ever selected in this build: the plan is empty. */
void mod_runtime_activate_plugins(void);
void mod_runtime_enable_disc_patches(void);
void text_xlate_init(const char* project_folder, const char* language);
void text_xlate_set_language(const char* code);

void text_xlate_on_dispatch(CPUState* ctx, uint32_t pc);
void text_xlate_vram_upload(int x, int y, int w, int h);

#ifdef __cplusplus
}

#include <filesystem>
#include <string>

namespace PSXVarnokV4 {

bool mod_runtime_initialize(const std::filesystem::path& mods_folder, const std::string& game_id, uint32_t entry_pc,
                            const std::string& program_path, std::string& error);
bool mod_runtime_commit(const std::string& disc_path, std::string* error);
bool mod_runtime_clear_for_netplay(std::string* error);
// The disc the committed plan wants mounted instead of the stock one; empty without one.
std::filesystem::path mod_runtime_effective_disc_path();

}  // namespace PSXVarnokV4
#endif

#endif
