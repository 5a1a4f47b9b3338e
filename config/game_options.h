// Game options: the "game_options.toml" declarations and the store that keeps their values in
// the game's ".options" value file across runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXVarnokV4 {

struct GameOption {
    std::string name;
    uint32_t addr = 0;
    int32_t size = 1;
    uint32_t init_store_pc = 0;
    bool has_range = false;
    int64_t min = 0;
    int64_t max = 0;
};

using GameOptions = std::vector<GameOption>;

// Empty list for an empty or missing path; throws the TOML reader's, parse_hex's or our own
// message for anything wrong in the file.
GameOptions load_game_options(const std::filesystem::path& path);

}  // namespace PSXVarnokV4

extern "C" {

// Sets up the store (at most 32 options) and reads the value file once. Null minima/maxima
// mean the full signed 32-bit range; a null name stands for "f". The result carries no meaning.
int game_options_configure(const char* path, const uint32_t* addrs, const int32_t* sizes,
                           const char* const* names, const int32_t* minima,
                           const int32_t* maxima, int32_t count);

// Writes the value file from guest RAM (registered to run at exit).
void game_options_save_now(void);

// Value to store at guest address instead of value (the loaded one when there is one).
uint32_t psx_game_option_store(uint32_t address, uint32_t value);

// JSON report of the store; returns the length the whole text needs, writes at most size
// bytes (terminated when size > 0).
int game_options_debug_json(char* out, size_t size);

}
