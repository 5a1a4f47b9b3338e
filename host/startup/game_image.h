// The game image as the dispatcher needs it: the overlay region floor and the text image's low
// bound from the load address and text size, the text image itself as the reference for the
// text guard, and the entry pc that latches game start. Start-up calls the three steps at
// their places in the boot order; a benchmark or test that boots a game calls
// startup_register_game_image for all of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXVarnokV4 {

struct GameImageBounds {
    uint32_t load_address = 0;
    uint32_t text_size = 0;
    bool has_floor_override = false;  // the game TOML's [runtime] overlay_region_floor
    uint32_t floor_override = 0;
};

// Floor := (load + size) & 0x1FFFFFFF when above 0x10000; text_image_lo := load & 0x1FFFFFFF
// when in [0x10001, floor); then the game's override and PSX_OVERLAY_REGION_FLOOR (each at
// least 0x10000). Prints the overlay_region_floor line.
void game_image_set_bounds(const GameImageBounds& b);

// The text bytes of a PS-X EXE (everything after its 2048-byte header); false when the file
// does not open or holds no more than the header.
bool game_image_text_from_exe(const std::filesystem::path& exe, std::vector<uint8_t>& text);
// The boot program of a disc image: the file named by program_path's last component when the
// disc has it, else the one SYSTEM.CNF's BOOT line names. name receives the file's name.
bool game_image_text_from_disc(const std::filesystem::path& disc, const std::string& program_path,
                               std::vector<uint8_t>& text, std::string& name);
// Start-up's word on a disc image cut short, one line on standard error each: a track file that
// the cue sheet gives 2352-byte sectors and that ends in a partial sector (the file and the
// bytes missing), and a SYSTEM.CNF or boot file that lies beyond the image's end. Nothing for a
// whole image or one that does not open.
void game_image_check_disc(const std::filesystem::path& disc);
// Keeps the bytes for the rest of the process and registers them as the text image at
// load_address (the guard writes its blessings into the kept copy).
void game_image_register_text(uint32_t load_address, std::vector<uint8_t> text);

// All three steps, in boot order: bounds, text image, game-start latch at entry_pc.
void startup_register_game_image(const GameImageBounds& b, std::vector<uint8_t> text, uint32_t entry_pc);

}  // namespace PSXVarnokV4
