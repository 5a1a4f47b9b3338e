/*
 * Builds a GameConfig from one TOML document. The loader resolves the path and project root,
 * parses the file, then hands the document to one step per table, each filling its own part of the
 * result. A shared context carries the paths and the executable text; the game table step runs
 * first because it writes that text, and later steps receive the context read-only. Failures leave
 * as exceptions, so a caller never gets a half-filled configuration.
 */
#include "config/game_config.h"

#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "config/config_values.h"
#include "config/game_config_internal.h"
#include "config/toml_input.h"
#include "core/exec/psx_exe.h"
#include "platform/path_text.h"

namespace PSXVarnokV4 {
namespace game_detail {

namespace fs = std::filesystem;

std::string get_string(const toml::value& v) { return toml::get<std::string>(v); }
// as_boolean and as_integer throw toml::type_error on another type; there is no conversion, so the
// string "true" is not a boolean here.
bool get_bool(const toml::value& v) { return v.as_boolean(); }
int64_t get_int(const toml::value& v) { return v.as_integer(); }

std::vector<std::string> get_string_array(const toml::value& v) {
    const auto& arr = v.as_array();
    std::vector<std::string> out;
    out.reserve(arr.size());
    for (const auto& e : arr) out.push_back(get_string(e));
    return out;
}

// Hex values must be TOML strings. A bare integer such as 0x80010000 is a type error, not an
// address.
uint32_t get_hex(const toml::value& v, const std::string& label) {
    return parse_hex(get_string(v), label);
}

std::vector<uint32_t> get_hex_list(const toml::value& v, const std::string& label) {
    const auto& arr = v.as_array();
    std::vector<uint32_t> out;
    out.reserve(arr.size());
    // Every element shares one label, so an error message names the list and the bad text but not
    // the position.
    for (const auto& e : arr) out.push_back(get_hex(e, label));
    return out;
}

std::vector<uint32_t> optional_hex_list(const toml::value& table, const std::string& key,
                                        const std::string& label) {
    if (!has_key(table, key)) return {};
    return get_hex_list(required(table, key), label);
}

// Joining with an absolute path discards the root, so absolute entries in the TOML stay as they
// are and relative ones hang off the project root.
fs::path project_path(const fs::path& root, const std::string& text) {
    return fs::absolute(root / psx_path(text));
}

// Changes ASCII letters only and ignores the locale; other bytes, UTF-8 included, pass through
// untouched.
std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

void fail(const std::string& message) { throw std::runtime_error(message); }

namespace {

void read_game_table(const toml::value& game, LoadContext& ctx, GameConfig& out) {
    out.name = get_string(required(game, "name"));
    if (has_key(game, "id")) out.id = get_string(required(game, "id"));
    if (has_key(game, "region")) out.region = get_string(required(game, "region"));
    if (has_key(game, "players")) out.players = static_cast<int32_t>(get_int(required(game, "players")));

    // 'exe' wins when both keys are present, and 'rom' is then not looked at.
    if (has_key(game, "exe")) {
        ctx.exe_value = get_string(required(game, "exe"));
    } else if (has_key(game, "rom")) {
        ctx.exe_value = get_string(required(game, "rom"));
    } else {
        fail(fmt::format("{}: [game] missing 'exe' or 'rom' field", ctx.path_text));
    }
    out.exe_path = project_path(ctx.project_root, ctx.exe_value);

    // Each flag includes the one before it, so has_stack is true only when all four keys exist. In
    // that case the executable is not opened here at all.
    const bool has_load = has_key(game, "load_address");
    const bool has_entry = has_load && has_key(game, "entry_pc");
    const bool has_text = has_entry && has_key(game, "text_size");
    const bool has_stack = has_text && has_key(game, "stack_base");
    const bool need_header = !has_stack;

    bool header_ok = false;
    uint32_t hdr_pc = 0, hdr_load = 0, hdr_text = 0, hdr_stack = 0;
    if (need_header) {
        std::string error;
        // A failed parse is not an error yet. It matters only if load_address or text_size turns
        // out to be absent; the other two have fallbacks.
        auto exe = PSXVarnok::PS1ExeParser::parse_file(out.exe_path, error);
        if (exe) {
            header_ok = true;
            hdr_pc = exe->header.word(0x10);
            hdr_load = exe->header.word(0x18);
            hdr_text = exe->header.word(0x1C);
            hdr_stack = exe->header.word(0x38);
        }
    }

    // The keys are asked again: the presence chain above stops at the first absent one.
    if (has_key(game, "load_address")) {
        out.load_address = get_hex(required(game, "load_address"), "game.load_address");
    } else if (header_ok) {
        out.load_address = hdr_load;
    } else {
        fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
    }
    if (has_key(game, "entry_pc")) {
        out.entry_pc = get_hex(required(game, "entry_pc"), "game.entry_pc");
    } else {
        // Without a header, execution is taken to start at the load address, which must therefore
        // be settled before this point.
        out.entry_pc = header_ok ? hdr_pc : out.load_address;
    }
    if (has_key(game, "text_size")) {
        out.text_size = get_hex(required(game, "text_size"), "game.text_size");
    } else if (header_ok) {
        // Rounds the header size up to a 4 KiB multiple: 0x1234 becomes 0x2000, and 0x2000 stays.
        // A size written in the TOML is used unrounded.
        out.text_size = (hdr_text + 0xFFFu) & ~0xFFFu;
    } else {
        fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
    }
    if (has_key(game, "stack_base")) {
        out.stack_base = get_hex(required(game, "stack_base"), "game.stack_base");
    } else if (header_ok && hdr_stack != 0) {
        out.stack_base = hdr_stack;
    } else {
        out.stack_base = 0x801FFFF0u;
    }

    // 'discs' replaces 'disc' rather than adding to it; even an empty array keeps 'disc' from
    // being read.
    if (has_key(game, "discs")) {
        for (const auto& d : get_string_array(required(game, "discs"))) {
            out.disc_paths.push_back(project_path(ctx.project_root, d));
        }
    } else if (has_key(game, "disc")) {
        out.disc_paths.push_back(project_path(ctx.project_root, get_string(required(game, "disc"))));
    }
    if (has_key(game, "disc_serials")) out.disc_serials = get_string_array(required(game, "disc_serials"));
    if (has_key(game, "disc_crc")) {
        out.disc_crc = get_hex(required(game, "disc_crc"), "game.disc_crc");
        // The flag separates a configured checksum of 0 from an absent one.
        out.has_disc_crc = true;
    }
    // Lowercased so that the digest's letter case in the TOML does not matter to later
    // comparisons.
    if (has_key(game, "disc_sha1")) out.disc_sha1 = ascii_lower(get_string(required(game, "disc_sha1")));
}

}  // namespace
}  // namespace game_detail

GameConfig load_game_config(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    using namespace game_detail;

    LoadContext ctx;
    ctx.config_path = fs::absolute(path);
    // Set before the first check because the messages below use it.
    ctx.path_text = psx_path_text(ctx.config_path);
    if (!fs::exists(ctx.config_path)) {
        fail(fmt::format("game config not found: {}", ctx.path_text));
    }
    ctx.project_root = find_project_root(ctx.config_path);

    toml::value doc;
    try {
        doc = parse_toml_file(ctx.path_text);
    } catch (const toml::syntax_error& e) {
        fail(fmt::format("TOML syntax error in {}: {}", ctx.path_text, e.what()));
    }

    GameConfig out;
    out.config_path = ctx.config_path;
    out.project_root = ctx.project_root;

    // Points into doc, which must stay alive and unmodified while the table is read. [game] takes
    // precedence over [program].
    const toml::value* game = nullptr;
    if (has_key(doc, "game")) {
        game = &required(doc, "game");
    } else if (has_key(doc, "program")) {
        game = &required(doc, "program");
    } else {
        fail(fmt::format("{}: missing [game] (or [program]) block", ctx.path_text));
    }
    read_game_table(*game, ctx, out);

    read_netplay(doc, ctx, out);
    read_recompiler(doc, ctx, out);
    read_video_offer(doc, out);
    read_data_shards(doc, out);
    read_recompiler_lists(doc, out);
    read_load_accel(doc, ctx, out);
    read_widescreen(doc, ctx, out);
    out.runtime = parse_runtime_block(doc, ctx.project_root);
    return out;
}

}  // namespace PSXVarnokV4
