// psx_recomp: translates a game's PS-X EXE or a BIOS ROM into C (see README.md).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cdrom/checksum.h"
#include "config/bios_profile.h"
#include "config/game_config.h"
#include "core/exec/psx_exe.h"
#include "tools/recomp/recomp.h"
#include "tools/recomp/recomp_inputs.h"
#include "tools/recomp/recomp_shard.h"
#include "tools/recomp/recomp_ws_sites.h"
#include "tools/tool_files.h"

namespace {

using namespace recomp;

void usage() {
    std::fprintf(stderr,
                 "usage: psx_recomp game --out FILE.c (--toml GAME.toml | --exe FILE.exe) [--seeds FILE]\n"
                 "                  [--map FILE.map.txt] [--discovery reachable|whole-image]\n"
                 "       psx_recomp bios --out FILE.c --profile BIOS.toml [--rom FILE] [--seeds FILE]\n"
                 "                  [--name NAME] [--map FILE.map.txt] [--builtin 0|1]\n");
}

// A command line the translator cannot take: the message, the usage text and exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Args {
    std::string mode, out, toml, exe, seeds, map, discovery, profile, rom, name, builtin;
};

Args parse_args(int argc, char** argv) {
    Args a;
    if (argc < 2) throw UsageError("no mode given");
    a.mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string k = argv[i];
        if (i + 1 >= argc) throw UsageError("option " + k + " needs a value");
        const std::string v = argv[++i];
        if (k == "--out") a.out = v;
        else if (k == "--toml") a.toml = v;
        else if (k == "--exe") a.exe = v;
        else if (k == "--seeds") a.seeds = v;
        else if (k == "--map") a.map = v;
        else if (k == "--discovery") a.discovery = v;
        else if (k == "--profile") a.profile = v;
        else if (k == "--rom") a.rom = v;
        else if (k == "--name") a.name = v;
        else if (k == "--builtin") a.builtin = v;
        else throw UsageError("unknown option " + k);
    }
    if (a.out.empty()) throw UsageError("--out is required");
    return a;
}

void set_discovery(Program& p, const std::string& d) {
    if (d.empty() || d == "reachable") p.whole_image = false;
    else if (d == "whole-image") p.whole_image = true;
    else throw std::runtime_error("unknown discovery mode '" + d + "' (reachable or whole-image)");
}

Program game_program(const Args& a) {
    Program p;
    p.kind = UnitKind::Game;
    std::string exe = a.exe, seeds = a.seeds, discovery = a.discovery;
    std::vector<PatchSpec> patches;
    uint32_t text_size = 0;
    PSXVarnokV4::GameConfig g;
    if (!a.toml.empty()) {
        g = PSXVarnokV4::load_game_config(a.toml);
        if (exe.empty()) exe = g.exe_path.string();
        if (seeds.empty() && !g.recompiler_seeds.empty()) seeds = g.recompiler_seeds.string();
        if (discovery.empty()) discovery = g.recompiler_discovery;
        text_size = g.text_size;
        for (const auto& pt : g.recompiler_patches) patches.push_back({pt.id, pt.address, pt.expected, pt.replacement});
        const uint32_t v[5] = {g.vsync_query_func, g.vsync_query_counter_addr, g.vsync_query_gpustat_ptr_addr,
                               g.vsync_query_timer1_ptr_addr, g.vsync_query_timer1_cache_addr};
        int given = 0;
        for (uint32_t x : v) given += x != 0;
        if (given == 5) {
            p.vsync = true;
            p.vsync_func = v[0], p.vsync_counter = v[1], p.vsync_gpustat = v[2], p.vsync_timer1 = v[3],
            p.vsync_cache = v[4];
        } else if (given != 0) {
            p.notes.push_back("[load_accel.vsync_query] gives only some of its five addresses: no vsync query entry");
        }
        if (!g.recompiler_bios_thunks.empty())
            p.notes.push_back("recompiler.bios_thunks " + g.recompiler_bios_thunks.string() + ": read, not used");
        if (!g.recompiler_bios_config.empty())
            p.notes.push_back("recompiler.bios_config " + g.recompiler_bios_config.string() + ": read, not used");
    }
    if (exe.empty()) throw std::runtime_error("no executable: give --exe or a TOML naming one");
    std::string err;
    auto parsed = PSXVarnok::PS1ExeParser::parse_file(exe, err);
    if (!parsed) throw std::runtime_error("refused executable " + exe + ": " + err);
    if (text_size && !PSXVarnok::apply_static_analysis_bound(*parsed, text_size, err))
        throw std::runtime_error("text_size: " + err);
    Segment s;
    s.base = parsed->header.load_address();
    s.bytes = parsed->image;
    if ((s.base & 0xE0000000u) != 0x80000000u) s.base = (s.base & 0x1FFFFFFFu) | 0x80000000u;
    p.image.segs.push_back(std::move(s));
    p.entry = parsed->header.entry_pc();
    std::map<std::string, uint32_t> symbols;
    if (!a.map.empty()) symbols = read_symbol_map(a.map);
    if (!seeds.empty()) read_seeds_file(seeds, symbols, p);
    set_discovery(p, discovery);
    apply_patches(p, patches);
    ws_sites_read(g, p);
    return p;
}

Program bios_program(const Args& a) {
    Program p;
    p.kind = UnitKind::Bios;
    const PSXVarnokV4::BiosConfig b = PSXVarnokV4::load_bios_config(a.profile);
    const std::string rom = a.rom.empty() ? b.rom_path.string() : a.rom;
    const std::vector<uint8_t> bytes = read_file(rom);
    if (bytes.size() != 524288)
        throw std::runtime_error("BIOS ROM " + rom + " is " + std::to_string(bytes.size()) +
                                 " bytes; a BIOS image is exactly 524288 bytes");
    p.sha256 = sha256_hex(bytes);
    if (b.image_sha256.empty())
        throw std::runtime_error("BIOS profile " + a.profile + " gives no [program.image] sha256");
    std::string want = b.image_sha256;
    for (char& c : want) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (want != p.sha256)
        throw std::runtime_error("BIOS ROM " + rom + " does not match its profile " + a.profile + ": SHA-256 is " +
                                 p.sha256 + ", the profile expects " + want);
    p.rom_crc32 = crc32_compute(bytes.data(), bytes.size());
    // Check word: the ROM's first word XOR the word at the kernel copy's start (two
    // independent spots of the image), kept beside the CRC as a second identification.
    auto rom_word = [&](uint32_t off) {
        return uint32_t(bytes[off]) | (uint32_t(bytes[off + 1]) << 8) | (uint32_t(bytes[off + 2]) << 16) |
               (uint32_t(bytes[off + 3]) << 24);
    };
    // The C prefix: --name, else the profile's name without what an identifier cannot hold
    // ("Open BIOS" -> OpenBIOS).
    if (!a.name.empty()) {
        p.bios_name = a.name;
    } else {
        for (char c : b.name)
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') p.bios_name += c;
    }
    if (p.bios_name.empty()) throw std::runtime_error("BIOS profile gives no usable image name");
    for (char c : p.bios_name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            throw std::runtime_error("BIOS image name '" + p.bios_name + "' is not a C identifier part");
    p.image_display_name = b.id.empty() ? b.name : b.id;
    p.built_in = a.builtin.empty() ? (b.image_redistributable ? 1u : 0u) : uint32_t(std::stoul(a.builtin));
    Segment romseg;
    romseg.base = 0xBFC00000u;
    romseg.bytes = bytes;
    p.image.segs.push_back(romseg);
    bool have_kernel = false, have_shell = false;
    for (const auto& c : b.address_copies) {
        const uint32_t lo = c.rom_lo & 0x1FFFFFFFu, hi = c.rom_hi & 0x1FFFFFFFu;
        if (lo < 0x1FC00000u || hi < lo || hi >= 0x1FC80000u)
            throw std::runtime_error("address_model.copy " + c.name + ": ROM range outside the image");
        Segment s;
        s.base = c.runtime_base ? c.runtime_base : c.ram_lo;
        s.bytes.assign(bytes.begin() + (lo - 0x1FC00000u), bytes.begin() + (hi - 0x1FC00000u) + 1);
        const uint32_t size = hi - lo + 1;
        const bool kernel = c.kernel_bless || c.dispatch_ram;
        p.notes.push_back("copy rule " + c.name + ": ROM 0x" + hex8(lo) + "-0x" + hex8(hi) + " runs at 0x" +
                          hex8(s.base) + (kernel ? " (kernel)" : " (shell)"));
        if (kernel) {
            p.kernel_ram_base = c.ram_lo & 0x1FFFFFu;
            p.kernel_ram_end = p.kernel_ram_base + size;
            p.kernel_rom_offset = lo - 0x1FC00000u;
            have_kernel = true;
        } else {
            p.shell_ram_lo = c.ram_lo & 0x1FFFFFu;
            p.shell_ram_size = size;
            p.shell_rom_origin = lo;
            have_shell = true;
        }
        p.image.segs.push_back(std::move(s));
    }
    if (!have_kernel) throw std::runtime_error("BIOS profile has no kernel copy rule (address_model.copy)");
    if (!have_shell) p.notes.push_back("no shell copy rule: the shell window is empty");
    p.check_word = rom_word(0) ^ rom_word(p.kernel_rom_offset);
    p.deliver_event_anchor = b.deliver_event_ret;
    p.entry = b.entry_pc ? b.entry_pc : 0xBFC00000u;
    std::map<std::string, uint32_t> symbols;
    if (!a.map.empty()) symbols = read_symbol_map(a.map);
    const std::string seeds = a.seeds.empty() ? b.seeds_path.string() : a.seeds;
    if (!seeds.empty()) read_seeds_file(seeds, symbols, p);
    if (!b.bios_vectors.empty())
        p.notes.push_back(std::to_string(b.bios_vectors.size()) + " bios_vectors tables: read, not used");
    if (!b.bios_aliases.empty())
        p.notes.push_back(std::to_string(b.bios_aliases.size()) + " bios_aliases: read, not used");
    if (!b.install_slots.empty())
        p.notes.push_back(std::to_string(b.install_slots.size()) + " install slots: read, not used");
    p.whole_image = false;
    return p;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "shard") == 0) return recomp::shard_main(argc, argv);
    try {
        const Args a = parse_args(argc, argv);
        Program p;
        if (a.mode == "game") p = game_program(a);
        else if (a.mode == "bios") p = bios_program(a);
        else throw UsageError("unknown mode '" + a.mode + "' (game or bios)");
        recomp::discover(p);
        size_t stubs = 0, resumes = 0, tables = 0;
        for (const auto& [addr, f] : p.funcs) {
            stubs += f.stub;
            resumes += f.resumes.size();
            tables += f.tables.size();
        }
        const std::string unit = recomp::emit_unit(p);
        std::string why;
        if (!tool_files::write_file_atomically(a.out, unit.data(), unit.size(), why)) throw std::runtime_error(why);
        if (const uint32_t n = ws_sites_emitted())
            p.notes.push_back(std::to_string(n) + " widescreen site forms");
        for (const std::string& n : p.notes) std::printf("psx_recomp: %s\n", n.c_str());
        std::printf("psx_recomp: %zu functions (%zu unknown-target stubs), %zu resume points, %zu jump tables -> %s\n",
                    p.funcs.size(), stubs, resumes, tables, a.out.c_str());
        return 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "psx_recomp: error: %s\n", e.what());
        usage();
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "psx_recomp: error: %s\n", e.what());
        return 1;
    }
}
