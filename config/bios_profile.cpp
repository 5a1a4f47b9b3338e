/*
 * Turns a BIOS profile in TOML into a BiosConfig, checking it block by block. The absolute path of
 * the profile is settled first, because error messages quote it and the project root is searched
 * from it; the image, seeds and output paths are then placed under that root. Required keys throw
 * when absent, while optional ones keep the BiosConfig defaults or take a value from a field read
 * earlier, so the order of the reads matters. The lists under [recompiler] are copied entry by
 * entry in file order.
 */
#include "config/bios_profile.h"

#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <toml.hpp>

#include "config/config_values.h"
#include "config/toml_input.h"
#include "host/startup/bios_resolve.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

namespace {

// The value must be a quoted TOML string: a bare integer or a missing key makes toml::find throw
// before parse_hex is reached.
uint32_t hex_key(const toml::value& table, const char* key, const char* context) {
    return parse_hex(toml::find<std::string>(table, key), context);
}

// The fallback covers only an absent key. A key that is present goes through hex_key, so a wrong
// type still throws instead of being replaced.
uint32_t optional_hex(const toml::value& table, const char* key, const char* context,
                      uint32_t fallback) {
    return table.contains(key) ? hex_key(table, key, context) : fallback;
}

// Keeps the low 32 bits of the TOML integer, so 4294967295 comes back as -1.
int32_t low32(const toml::value& table, const char* key) {
    return static_cast<int32_t>(toml::find<int64_t>(table, key));
}

// Joining with an absolute path discards root, so a profile may also name files outside the
// project.
fs::path under_root(const fs::path& root, const std::string& text) {
    return fs::absolute(root / psx_path(text));
}

}  // namespace

BiosConfig load_bios_config(const fs::path& path) {
    BiosConfig cfg;
    cfg.config_path = fs::absolute(path);
    const std::string where = psx_path_text(cfg.config_path);
    std::error_code ec;
    // This form of status reports failure through ec instead of throwing, so a missing file gets
    // the message below rather than a filesystem exception.
    if (!fs::exists(fs::status(cfg.config_path, ec)))
        throw std::runtime_error(fmt::format("config file not found: {}", where));
    cfg.project_root = find_project_root(cfg.config_path);

    toml::value root;
    // Only syntax errors are rewrapped to add the path. Anything else the reader throws passes
    // through unchanged.
    try {
        root = parse_toml_file(where);
    } catch (const toml::syntax_error& e) {
        throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", where, e.what()));
    }

    if (root.contains("runtime") && root.at("runtime").is_table())
        throw std::runtime_error(fmt::format(
            "{}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a "
            "preference. Runtime options belong in game.toml / settings.toml. (The "
            "BIOS-dependent HLE gating is expressed by [recompiler.runtime_exports]: "
            "shell_entry_phys enables the boot-skip, deliver_event_ret enables the kernel-call "
            "HLE tier.)",
            where));

    // [program] wins when both blocks exist, and [game] is then ignored. The pointer refers into
    // root, which must stay alive and unmodified while prog is in use.
    const toml::value* program = nullptr;
    if (root.contains("program")) program = &root.at("program");
    else if (root.contains("game")) program = &root.at("game");
    else throw std::runtime_error(fmt::format("{}: missing [program] (or [game]) block", where));
    const toml::value& prog = *program;
    // The result is dropped on purpose: as_table throws if the value is not a table, which gives a
    // clear type error before any key is looked up. The same check is repeated for the blocks and
    // entries below.
    prog.as_table();

    cfg.name = toml::find<std::string>(prog, "name");
    if (prog.contains("id")) cfg.id = toml::find<std::string>(prog, "id");
    std::string rom;
    if (prog.contains("rom")) rom = toml::find<std::string>(prog, "rom");
    else if (prog.contains("exe")) rom = toml::find<std::string>(prog, "exe");
    else throw std::runtime_error(fmt::format("{}: [program] missing 'rom' or 'exe' field", where));
    cfg.load_address = hex_key(prog, "load_address", "program.load_address");
    // Execution starts at the load address unless the profile says otherwise, so load_address has
    // to be read first.
    cfg.entry_pc = optional_hex(prog, "entry_pc", "program.entry_pc", cfg.load_address);
    cfg.text_size = hex_key(prog, "text_size", "program.text_size");
    if (prog.contains("image")) {
        const toml::value& image = prog.at("image");
        image.as_table();
        if (image.contains("sha256")) cfg.image_sha256 = toml::find<std::string>(image, "sha256");
        if (image.contains("redistributable"))
            cfg.image_redistributable = toml::find<bool>(image, "redistributable");
    }
    // The local rom keeps the text as written in the profile; out_stem is derived from it further
    // down.
    cfg.rom_path = resolve_bios_rom(under_root(cfg.project_root, rom));

    if (!root.contains("recompiler"))
        throw std::runtime_error(fmt::format("{}: missing [recompiler] block", where));
    const toml::value& rec = root.at("recompiler");
    rec.as_table();
    if (!rec.contains("seeds"))
        throw std::runtime_error(fmt::format("{}: [recompiler] missing 'seeds' field", where));
    cfg.seeds_path = under_root(cfg.project_root, toml::find<std::string>(rec, "seeds"));
    // Without out_dir, output goes to the generated directory under the project root.
    cfg.out_dir = under_root(cfg.project_root,
                             rec.contains("out_dir") ? toml::find<std::string>(rec, "out_dir")
                                                     : std::string("generated"));
    if (rec.contains("strict")) cfg.strict = toml::find<bool>(rec, "strict");
    // The derived stem uses the file name given in the profile, not rom_path, so whatever
    // resolve_bios_rom returns has no effect on output names. For bios/X.BIN, derive_out_stem
    // receives X.BIN.
    cfg.out_stem = rec.contains("out_stem") ? toml::find<std::string>(rec, "out_stem")
                                            : derive_out_stem(psx_path_text(psx_path(rom).filename()));

    if (rec.contains("bios_vectors")) {
        for (const toml::value& e : toml::find<toml::array>(rec, "bios_vectors")) {
            e.as_table();
            BiosVectorTable t;
            t.ram_addr = hex_key(e, "ram_addr", "bios_vectors.ram_addr");
            t.index_reg = low32(e, "index_reg");
            t.table_rom_addr = hex_key(e, "table_rom_addr", "bios_vectors.table_rom_addr");
            t.table_count = low32(e, "table_count");
            // The RAM address of the table is the one optional key of an entry; when absent it is
            // stored as 0. The other four throw if missing.
            t.table_ram_addr = optional_hex(e, "table_ram_addr", "bios_vectors.table_ram_addr", 0);
            cfg.bios_vectors.push_back(t);
        }
    }
    if (rec.contains("bios_aliases")) {
        for (const toml::value& e : toml::find<toml::array>(rec, "bios_aliases")) {
            e.as_table();
            BiosAlias a;
            a.ram_addr = hex_key(e, "ram_addr", "bios_aliases.ram_addr");
            a.target_key = hex_key(e, "target_key", "bios_aliases.target_key");
            cfg.bios_aliases.push_back(a);
        }
    }
    if (rec.contains("address_model")) {
        const toml::value& model = rec.at("address_model");
        model.as_table();
        // The mask is checked but not stored: a profile may state it, yet only this value is
        // accepted. It clears the top three address bits, so 0x80010000 and 0xA0010000 both become
        // 0x00010000.
        if (model.contains("normalize_mask") &&
            hex_key(model, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFFu)
            throw std::runtime_error(
                fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", where));
        if (model.contains("copy")) {
            for (const toml::value& e : model.at("copy").as_array()) {
                e.as_table();
                BiosAddrCopy c;
                c.name = toml::find<std::string>(e, "name");
                c.rom_lo = hex_key(e, "rom_lo", "address_model.copy.rom_lo");
                c.rom_hi = hex_key(e, "rom_hi", "address_model.copy.rom_hi");
                c.ram_lo = hex_key(e, "ram_lo", "address_model.copy.ram_lo");
                c.runtime_base = hex_key(e, "runtime_base", "address_model.copy.runtime_base");
                const std::string key = toml::find<std::string>(e, "dispatch_key");
                // The comparison is exact, so "RAM" is refused. Once past this test the key has
                // two possible values and fits in the bool dispatch_ram.
                if (key != "ram" && key != "rom")
                    throw std::runtime_error(fmt::format(
                        "{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", "
                        "got '{}'",
                        where, c.name, key));
                c.dispatch_ram = key == "ram";
                if (e.contains("kernel_bless")) c.kernel_bless = toml::find<bool>(e, "kernel_bless");
                cfg.address_copies.push_back(std::move(c));
            }
        }
    }
    if (rec.contains("install_slots")) {
        for (const toml::value& e : toml::find<toml::array>(rec, "install_slots")) {
            e.as_table();
            // Each entry is a table with a single key, so just its address is kept.
            cfg.install_slots.push_back(hex_key(e, "ram_addr", "install_slots.ram_addr"));
        }
    }
    // The block and both of its keys are optional; an address that is not given stays 0.
    if (rec.contains("runtime_exports")) {
        const toml::value& ex = rec.at("runtime_exports");
        ex.as_table();
        cfg.shell_entry_phys =
            optional_hex(ex, "shell_entry_phys", "runtime_exports.shell_entry_phys", 0);
        cfg.deliver_event_ret =
            optional_hex(ex, "deliver_event_ret", "runtime_exports.deliver_event_ret", 0);
    }
    return cfg;
}

}  // namespace PSXVarnokV4
