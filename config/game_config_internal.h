// Shared by the game TOML reader's files: the value-reading rules and the per-table steps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <toml.hpp>

#include "config/game_config.h"

namespace PSXVarnokV4::game_detail {

// What every table step of one load needs.
struct LoadContext {
    std::filesystem::path config_path;
    std::string path_text;  // config_path in narrow form, the prefix of most messages
    std::filesystem::path project_root;
    std::string exe_value;  // [game] exe/rom as written
};

// Optional key: throws toml::type_error when the table is not a table.
inline bool has_key(const toml::value& table, const std::string& key) { return table.contains(key); }
// Required key: toml11's own not-found / type error.
inline const toml::value& required(const toml::value& table, const std::string& key) {
    return toml::find(table, key);
}

std::string get_string(const toml::value& v);
bool get_bool(const toml::value& v);
int64_t get_int(const toml::value& v);
std::vector<std::string> get_string_array(const toml::value& v);
// Hex string through parse_hex with the fixed label.
uint32_t get_hex(const toml::value& v, const std::string& label);
std::vector<uint32_t> get_hex_list(const toml::value& v, const std::string& label);
// Optional hex list: absent gives an empty list.
std::vector<uint32_t> optional_hex_list(const toml::value& table, const std::string& key,
                                        const std::string& label);
std::filesystem::path project_path(const std::filesystem::path& root, const std::string& text);
std::string ascii_lower(std::string text);

[[noreturn]] void fail(const std::string& message);

void read_netplay(const toml::value& doc, const LoadContext& ctx, GameConfig& out);
void read_recompiler(const toml::value& doc, const LoadContext& ctx, GameConfig& out);
void read_video_offer(const toml::value& doc, GameConfig& out);
void read_data_shards(const toml::value& doc, GameConfig& out);
void read_recompiler_lists(const toml::value& doc, GameConfig& out);
void read_load_accel(const toml::value& doc, const LoadContext& ctx, GameConfig& out);
void read_widescreen(const toml::value& doc, const LoadContext& ctx, GameConfig& out);

// Instruction-site tables inside [widescreen] and [widescreen.cull].
void read_signed_x_bounds(const toml::value& widescreen, const LoadContext& ctx, GameConfig& out);
void read_cull_keep(const toml::value& cull, const LoadContext& ctx, GameConfig& out);
void read_cull_angle(const toml::value& cull, const LoadContext& ctx, GameConfig& out);
void read_aspect_cone(const toml::value& cull, const LoadContext& ctx, GameConfig& out);

}  // namespace PSXVarnokV4::game_detail

namespace PSXVarnokV4 {
// Reads the runtime block from the whole document; messages carry no path.
RuntimeConfig parse_runtime_block(const toml::value& document, const std::filesystem::path& project_root);
}  // namespace PSXVarnokV4
