// Writers of settings.toml and of the game TOML's [controller] keys.
#pragma once

#include <filesystem>
#include <string>

#include "config/user_settings.h"

namespace PSXVarnokV4 {

// Writes the present settings in their fixed order and layout. True when every write succeeded.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings);

// Sets `key = true|false` in the game TOML's [controller] table, leaving every other line as
// it was. False for a null/empty key or a file that cannot be read or written.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key,
                                      bool value);

// Replaces the file's contents by bytes: a temporary file beside the target (beside a
// symlink's final target) with the target's mode, renamed over it, so a failed write leaves
// the old file whole. When no temporary file can be made the target is rewritten in place,
// with a warning. True when every byte reached the file.
bool replace_file_contents(const std::filesystem::path& path, const std::string& bytes);

// Clean-up after a rewrite that was killed midway: removes the temporaries that
// replace_file_contents makes beside the file (for settings.toml ".settings.toml.tmp-" and eight
// hex digits, regular files only) once they are older than an hour, so that a second running
// instance's live temporary is left alone. Returns how many were removed; never throws.
int remove_stale_settings_temporaries(const std::filesystem::path& settings_path);

}  // namespace PSXVarnokV4
