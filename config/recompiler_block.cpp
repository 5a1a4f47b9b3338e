// [recompiler], [[recompiler.patch]] and [data_shards] of the game TOML.
#include <set>

#include <fmt/format.h>

#include "config/config_values.h"
#include "config/game_config_internal.h"

namespace PSXVarnokV4::game_detail {

namespace {

// Works on the text alone, without touching the disk: "disc/MAIN.EXE" gives "MAIN.EXE". A value
// that ends in a separator gives an empty string, since substr accepts a start equal to the
// length.
std::string file_name_part(const std::string& value) {
    // Both separators: the file may have been written on either kind of system.
    const size_t cut = value.find_last_of("/\\");
    return cut == std::string::npos ? value : value.substr(cut + 1);
}

}  // namespace

// The has_key tests come before required so that a missing block or 'seeds' is reported with the
// config path. bios_thunks and bios_config have no default: when absent, out keeps what it held.
void read_recompiler(const toml::value& doc, const LoadContext& ctx, GameConfig& out) {
    if (!has_key(doc, "recompiler")) fail(fmt::format("{}: missing [recompiler] block", ctx.path_text));
    const toml::value& rc = required(doc, "recompiler");
    if (!has_key(rc, "seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", ctx.path_text));

    out.recompiler_seeds = project_path(ctx.project_root, get_string(required(rc, "seeds")));
    if (has_key(rc, "bios_thunks")) {
        out.recompiler_bios_thunks = project_path(ctx.project_root, get_string(required(rc, "bios_thunks")));
    }
    if (has_key(rc, "bios_config")) {
        out.recompiler_bios_config = project_path(ctx.project_root, get_string(required(rc, "bios_config")));
    }
    out.recompiler_out_dir = project_path(
        ctx.project_root, has_key(rc, "out_dir") ? get_string(required(rc, "out_dir")) : std::string("generated"));
    out.recompiler_strict = has_key(rc, "strict") ? get_bool(required(rc, "strict")) : true;
    out.recompiler_discovery =
        has_key(rc, "discovery") ? get_string(required(rc, "discovery")) : std::string("whole-image");
    // The match is exact and case-sensitive, so 'Reachable' is rejected.
    if (out.recompiler_discovery != "whole-image" && out.recompiler_discovery != "reachable") {
        fail(fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", ctx.path_text));
    }
    // An explicit out_stem is taken as written. Otherwise only the last path component of
    // ctx.exe_value takes part, so its folders never reach the stem.
    out.recompiler_out_stem = has_key(rc, "out_stem") ? get_string(required(rc, "out_stem"))
                                                      : derive_out_stem(file_name_part(ctx.exe_value));

    // The loop below only appends, so without this a reused GameConfig would keep its earlier
    // patches.
    out.recompiler_patches.clear();
    if (has_key(rc, "patch")) {
        std::set<std::string> seen_ids;
        // Ids and sites are tracked apart, because two patches with different ids can still hit
        // the same word.
        std::set<uint32_t> seen_phys;
        for (const toml::value& entry : required(rc, "patch").as_array()) {
            RecompilerPatch p;
            p.id = get_string(required(entry, "id"));
            p.address = get_hex(required(entry, "address"), "recompiler.patch.address");
            p.expected = get_hex(required(entry, "expected"), "recompiler.patch.expected");
            p.replacement = get_hex(required(entry, "replacement"), "recompiler.patch.replacement");
            if (has_key(entry, "note")) p.note = get_string(required(entry, "note"));
            if (p.id.empty()) fail("recompiler.patch.id must not be empty");
            // Instructions are four bytes wide, so the low two bits must be zero: 0x80010002 & 3
            // is 2 and fails, 0x80010004 passes.
            if ((p.address & 3u) != 0) {
                fail(fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned",
                                 ctx.path_text, p.id, p.address));
            }
            if (!seen_ids.insert(p.id).second) {
                fail(fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", ctx.path_text, p.id));
            }
            // Drops the three segment bits, so 0x80010000, 0xA0010000 and 0x00010000 all give
            // 0x00010000. Only the duplicate test uses this form; the stored patch keeps its
            // address as written.
            const uint32_t phys = p.address & 0x1FFFFFFFu;
            if (!seen_phys.insert(phys).second) {
                fail(fmt::format("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} "
                                 "(KUSEG/KSEG aliases are one site)",
                                 ctx.path_text, phys));
            }
            out.recompiler_patches.push_back(std::move(p));
        }
    }
}

void read_data_shards(const toml::value& doc, GameConfig& out) {
    // Cleared before the early return, so a document without the table ends with an empty list and
    // not an earlier one.
    out.data_shard_funcs.clear();
    if (!has_key(doc, "data_shards")) return;
    out.data_shard_funcs = optional_hex_list(required(doc, "data_shards"), "funcs", "data_shards.funcs");
}

void read_recompiler_lists(const toml::value& doc, GameConfig& out) {
    const toml::value& rc = required(doc, "recompiler");
    out.mod_function_entry_funcs =
        optional_hex_list(rc, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs");
    out.hot_funcs = optional_hex_list(rc, "hot_funcs", "recompiler.hot_funcs");
    out.load_charge_batch = has_key(rc, "load_charge_batch") ? get_bool(required(rc, "load_charge_batch")) : false;
    out.load_charge_batch_funcs =
        optional_hex_list(rc, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs");
    // An explicit list wins. With batching on and no list, hot_funcs stands in, so it has to be
    // read before this line.
    if (out.load_charge_batch && out.load_charge_batch_funcs.empty()) out.load_charge_batch_funcs = out.hot_funcs;
}

}  // namespace PSXVarnokV4::game_detail
