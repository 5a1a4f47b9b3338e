// Registration of the game image with the dispatcher's guards and the game-start latch.
#include "host/startup/game_image.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/iso_reader.h"
#include "core/exec/code_guard.h"
#include "core/exec/fntrace.h"
#include "platform/env.h"
#include "platform/file_open.h"
#include "platform/path_text.h"

namespace PSXVarnokV4 {

namespace {

constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr size_t kExeHeader = 2048;
constexpr uint64_t kRamBytes = 0x200000; // main RAM: no program text is longer

// The registered image must outlive the run; one game image per process.
std::vector<uint8_t> s_text;

// The boot program's path from SYSTEM.CNF's BOOT line: after "cdrom:" and any separators, up to
// a blank, ';' or the line's end. Empty when the disc has no SYSTEM.CNF or the line names nothing.
std::string boot_path_from_cnf(PS1::ISOReader& iso)
{
    char cnf[2048] = {};
    const uint32_t n = iso.ReadFile("SYSTEM.CNF", cnf, sizeof cnf - 1);
    std::string raw(cnf, n), lower = raw;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t at = lower.find("cdrom:");
    if (at == std::string::npos) return std::string();
    at += 6;
    while (at < raw.size() && (raw[at] == '/' || raw[at] == '\\')) ++at;
    std::string boot;
    while (at < raw.size() && boot.size() < 65) {
        const char c = raw[at++];
        if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
        boot += c;
    }
    return boot;
}

std::string last_component(const std::string& path)
{
    const size_t s = path.find_last_of("/\\");
    return s == std::string::npos ? path : path.substr(s + 1);
}

// The last sector of what the BIOS reads of a boot program: its 2048-byte header, then as many
// bytes as the header's size field (offset 0x1C) says, whatever the directory record claims.
// 0 when the first sector cannot be read or holds no executable's header (a folder, a data file
// or a record pointing anywhere else), so that nothing is judged of it.
uint64_t exe_last_sector(PS1::ISOReader& iso, const PS1::ISOFileEntry& e)
{
    uint8_t header[kExeHeader];
    if (!iso.ReadSector(e.lba, header) || std::memcmp(header, "PS-X EXE", 8) != 0) return 0;
    const uint32_t t_size = uint32_t{header[0x1C]} | uint32_t{header[0x1D]} << 8 | uint32_t{header[0x1E]} << 16 |
                            uint32_t{header[0x1F]} << 24;
    return uint64_t{e.lba} + (uint64_t{t_size} + kExeHeader - 1) / kExeHeader;
}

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
    // No program longer than RAM after its header is read; a FIFO or a device is not read at all.
    std::string all;
    const char* kind = nullptr;
    const std::string path = psx_path_text(exe);
    const PsxReadStatus st = psx_read_file_bounded(path.c_str(), kExeHeader + 0x200000u, all, &kind);
    if (st == PSX_READ_NOT_REGULAR)
        std::fprintf(stderr, "psxvarnok: game executable %s is %s, not a regular file; not read\n", path.c_str(), kind);
    if (st != PSX_READ_OK) return false;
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
    name = last_component(program_path);
    if (name.empty() || !iso.FindFile(name, entry)) {
        name = last_component(boot_path_from_cnf(iso));
        if (name.empty() || !iso.FindFile(name, entry)) return false;
    }
    if (entry.size <= kExeHeader) return false;
    // A record that claims more than the image holds past its start, or more than a program can
    // bring into RAM, is not read (nor its size allocated): the guard then stays off.
    const uint64_t held = uint64_t{iso.GetSectorCount() - std::min(entry.lba, iso.GetSectorCount())} * kExeHeader;
    if (entry.size > held || entry.size > kExeHeader + kRamBytes) return false;
    std::vector<uint8_t> all(entry.size);
    if (iso.ReadFile(name, all.data(), entry.size) != entry.size) return false;
    text.assign(all.begin() + kExeHeader, all.end());
    return true;
}

void game_image_check_disc(const std::filesystem::path& disc)
{
    PS1::ISOReader iso;
    const std::string path = psx_path_text(disc);
    if (!iso.Open(path)) return;
    for (const PS1::BinSegment& seg : iso.GetSegments())
        if (seg.missing_bytes)
            std::fprintf(stderr,
                         "psxvarnok: disc image file %s is %u byte%s short of a whole 2352-byte sector; its partial "
                         "last sector is left out\n",
                         seg.path.c_str(), seg.missing_bytes, seg.missing_bytes == 1 ? "" : "s");
    // What the BIOS reads first: the first sector of SYSTEM.CNF, then the boot file it names
    // (PSX.EXE without one) as far as that file's header says.
    const uint32_t end = iso.GetSectorCount();
    PS1::ISOFileEntry e;
    std::string what;
    bool cnf_cut = false;
    if (iso.FindFile("SYSTEM.CNF", e)) {
        cnf_cut = e.lba >= end;
        if (cnf_cut) {
            what = "SYSTEM.CNF";
        } else {
            const std::string boot = boot_path_from_cnf(iso);
            if (boot.empty() || !iso.FindFile(boot, e)) return;
            what = "the boot file " + boot + " that SYSTEM.CNF names";
        }
    } else {
        if (!iso.FindFile("PSX.EXE", e)) return;
        what = "the boot file PSX.EXE";
    }
    // A first sector beyond the end is one the BIOS cannot read, so the game cannot start; a
    // program whose header says it runs on past the end is loaded short of its last sectors,
    // which the game may never use.
    const bool first_cut = cnf_cut || e.lba >= end;
    const uint64_t last = first_cut ? e.lba : exe_last_sector(iso, e);
    if (!first_cut && last < end) return;
    char where[48];
    if (first_cut)
        std::snprintf(where, sizeof where, "sector %u", e.lba);
    else
        std::snprintf(where, sizeof where, "sectors %u-%u", e.lba, static_cast<uint32_t>(last));
    std::fprintf(stderr, "psxvarnok: disc image %s is cut short: %s lies at %s, beyond the image's %u sectors, %s\n",
                 path.c_str(), what.c_str(), where, end,
                 first_cut ? "so the game cannot start"
                           : "so the program the BIOS loads from it lacks the part past the image's end");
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
