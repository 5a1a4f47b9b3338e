// Registration of the game image with the dispatcher's guards and the game-start latch.
#include "host/startup/game_image.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "cdrom/iso_reader.h"
#include "core/exec/code_guard.h"
#include "core/exec/fntrace.h"
#include "platform/env.h"
#include "platform/path_text.h"

namespace PSXVarnokV4 {

namespace {

constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr size_t kExeHeader = 2048;

// The registered image must outlive the run; one game image per process.
std::vector<uint8_t> s_text;

}  // namespace

void game_image_set_bounds(const GameImageBounds& b)
{
    const uint32_t end = (b.load_address + b.text_size) & kPhys;
    if (end > 0x10000u) g_overlay_region_floor = end;
    const uint32_t lo = b.load_address & kPhys;
    if (lo >= 0x10001u && lo < g_overlay_region_floor) g_text_image_lo = lo;
    if (b.has_floor_override && (b.floor_override & kPhys) >= 0x10000u) g_overlay_region_floor = b.floor_override & kPhys;
    const char* env = psx_env_get("PSX_OVERLAY_REGION_FLOOR");
    if (env && env[0]) {
        const uint32_t v = static_cast<uint32_t>(std::strtoull(env, nullptr, 0)) & kPhys;
        if (v >= 0x10000u) g_overlay_region_floor = v;
    }
    ++g_dirty_ram_code_gen; // the dirty-page answers move with the bounds
    std::printf("psxvarnok: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                g_overlay_region_floor, g_text_image_lo);
}

bool game_image_text_from_exe(const std::filesystem::path& exe, std::vector<uint8_t>& text)
{
    std::ifstream f(exe, std::ios::binary);
    if (!f) return false;
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (all.size() <= kExeHeader) return false;
    text.assign(all.begin() + kExeHeader, all.end());
    return true;
}

bool game_image_text_from_disc(const std::filesystem::path& disc, const std::string& program_path,
                               std::vector<uint8_t>& text, std::string& name)
{
    PS1::ISOReader iso;
    if (!iso.Open(psx_path_text(disc))) return false;
    PS1::ISOFileEntry entry;
    const size_t slash = program_path.find_last_of("/\\");
    name = slash == std::string::npos ? program_path : program_path.substr(slash + 1);
    if (name.empty() || !iso.FindFile(name, entry)) {
        name.clear();
        char cnf[2048] = {};
        const uint32_t n = iso.ReadFile("SYSTEM.CNF", cnf, sizeof cnf - 1);
        std::string raw(cnf, n), lower = raw;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        size_t at = lower.find("cdrom:");
        if (at == std::string::npos) return false;
        at += 6;
        while (at < raw.size() && (raw[at] == '/' || raw[at] == '\\')) ++at;
        std::string boot;
        while (at < raw.size() && boot.size() < 65) {
            const char c = raw[at++];
            if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
            boot += c;
        }
        const size_t s = boot.find_last_of("/\\");
        name = s == std::string::npos ? boot : boot.substr(s + 1);
        if (name.empty() || !iso.FindFile(name, entry)) return false;
    }
    if (entry.size <= kExeHeader) return false;
    std::vector<uint8_t> all(entry.size);
    if (iso.ReadFile(name, all.data(), entry.size) != entry.size) return false;
    text.assign(all.begin() + kExeHeader, all.end());
    return true;
}

void game_image_register_text(uint32_t load_address, std::vector<uint8_t> text)
{
    s_text = std::move(text);
    dirty_ram_register_text_image(load_address & kPhys, s_text.data(), static_cast<uint32_t>(s_text.size()));
}

void startup_register_game_image(const GameImageBounds& b, std::vector<uint8_t> text, uint32_t entry_pc)
{
    game_image_set_bounds(b);
    game_image_register_text(b.load_address, std::move(text));
    if (entry_pc != 0) fntrace_set_game_range(entry_pc, 0);
}

}  // namespace PSXVarnokV4
