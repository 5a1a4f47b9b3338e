/*
 * Pins the 32-bit hash that overlay_codegen_config_hash computes from a GameConfig. Fixed values
 * guard against silent change, and a Python script run through the shell must reach the same
 * result from the same file. The other tests probe what the hash reacts to: one test alters a
 * single member at a time, another reorders lists and renames patches. Configs are either filled
 * in directly or loaded from TOML text. A change to the hash has to be made in the script and in
 * the fixed values together.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "config/codegen_hash.h"
#include "config/game_config.h"
#include "config/game_test_util.h"

using namespace PSXVarnokV4;
using game_test::base_with;
using game_test::game_toml;
using game_test::load_text;
using game_test::TempProject;
namespace fs = std::filesystem;

namespace {

// Reads in binary mode so the bytes pass unchanged. A file that can't be opened gives an empty
// string, which callers must catch themselves.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a command with stdout sent to a file; returns the first line, "" on failure.
std::string run_output(const std::string& cmd, const TempProject& dir) {
    // The same file is used for each call and truncated by the shell, so a result must be taken
    // before the next command runs in this project.
    const fs::path out = dir.root() / "out.txt";
    // The single quotes let the path hold spaces; the path itself must not contain a single quote.
    const std::string full = cmd + " > '" + out.string() + "'";
    // A failed command gives "", which can't equal the expected vectors and fails the length check
    // in ReferenceScriptAgrees.
    if (std::system(full.c_str()) != 0) return "";
    return read_file(out);
}

std::string run_first_line(const std::string& cmd, const TempProject& dir) {
    const std::string text = run_output(cmd, dir);
    // Without a newline find returns npos, and substr then keeps the whole text.
    return text.substr(0, text.find('\n'));
}

const fs::path kScript = fs::path(PSX_SOURCE_DIR) / "tools/codegen_hash.py";
const fs::path kFixture = fs::path(PSX_SOURCE_DIR) / "tests/fixtures/config/game/game_full.toml";

}  // namespace

// Literal hashes for three known configs. The second is computed from two spellings of one list:
// repeats and order must not matter, so {12340, 12340, 10000} and {10000, 12340} agree.
TEST(CodegenHash, FixedVectors) {
    GameConfig c;  // every hashed member empty/false/0, default screen immediates
    EXPECT_EQ(overlay_codegen_config_hash(c), 0xC15C8ED0u);

    GameConfig tags;
    tags.widescreen_sprite_tag_funcs = {0x80012340, 0x80012340, 0x80010000};
    EXPECT_EQ(overlay_codegen_config_hash(tags), 0x6605793Bu);
    tags.widescreen_sprite_tag_funcs = {0x80010000, 0x80012340};
    EXPECT_EQ(overlay_codegen_config_hash(tags), 0x6605793Bu);

    // The two screen lists aren't empty by default, so clearing them has to give a value other
    // than the first vector.
    GameConfig bare;
    bare.cull_screen_w_imms.clear();
    bare.cull_screen_h_imms.clear();
    EXPECT_EQ(overlay_codegen_config_hash(bare), 0x08F84D34u);

    // A file that sets no hashed key gives the first vector.
    EXPECT_EQ(overlay_codegen_config_hash(load_text(game_toml(""))), 0xC15C8ED0u);
    // Keys outside the hash leave it alone.
    EXPECT_EQ(overlay_codegen_config_hash(load_text(base_with(
                  "[widescreen]\nnative_wide = false\nsprite_anchor_addr = \"80020000\"\noffer = false\n"
                  "[widescreen.dome]\ncall_sites = [\"80037000\"]\n[widescreen.bg2d]\nring_cols = 8\n"
                  "[runtime]\noverlay_cache = true\n"))),
              0xC15C8ED0u);
}

// Checks the C++ hash against an independent one. The script needs python3 on the path; the loader
// and the script both read the same copy of the fixture.
TEST(CodegenHash, ReferenceScriptAgrees) {
    TempProject dir;
    // The script first reproduces the three known vectors on its own (the same records as
    // FixedVectors: the defaults, the tagged sprite functions, no screen immediates).
    EXPECT_EQ(run_output("python3 '" + kScript.string() + "' --vectors", dir), "c15c8ed0\n6605793b\n08f84d34\n");

    const fs::path game = dir.write("config/game_ita.toml", read_file(kFixture));
    const std::string want = run_first_line("python3 '" + kScript.string() + "' '" + game.string() + "'", dir);
    // Eight hex digits are expected. An empty string from a failed command stops the test here,
    // before a misleading comparison.
    ASSERT_EQ(want.size(), 8u);
    char got[16];
    // Zero padding matters: 0x08F84D34 has to print as "08f84d34" to match the script's fixed
    // width.
    std::snprintf(got, sizeof got, "%08x", overlay_codegen_config_hash(load_game_config(game)));
    EXPECT_EQ(want, got);
    // If the fixture hashed like the defaults, both sides could agree while ignoring its content.
    EXPECT_NE(want, "c15c8ed0");
}

// Guards against a member being dropped from the hash. A new hashed member needs a line in this
// table, or its loss would go unnoticed.
TEST(CodegenHash, EachHashedInputMoves) {
    const uint32_t base = overlay_codegen_config_hash(GameConfig{});
    using Mut = void (*)(GameConfig&);
    // Lambdas without captures convert to plain function pointers. Some entries add an element of
    // nothing but zeros, such as the patch {"a", 0, 0, 0, ""}, so the mere presence of an element
    // must move the hash.
    const Mut muts[] = {
        [](GameConfig& c) { c.mod_function_entry_funcs = {1}; },
        [](GameConfig& c) { c.cull_bias_sites = {1}; },
        [](GameConfig& c) { c.cull_range_sites = {1}; },
        [](GameConfig& c) { c.cull_a1_sites = {1}; },
        [](GameConfig& c) { c.cull_screen_x_sites = {1}; },
        [](GameConfig& c) { c.cull_slti_sites = {1}; },
        [](GameConfig& c) { c.cull_slti_lower_sites = {1}; },
        [](GameConfig& c) { c.cull_bltz_sites = {1}; },
        [](GameConfig& c) { c.cull_negsub_sites = {1}; },
        [](GameConfig& c) { c.cull_vxrange_sites = {1}; },
        [](GameConfig& c) { c.cull_depth_sites = {1}; },
        [](GameConfig& c) { c.cull_plane_nx_sites = {1}; },
        [](GameConfig& c) { c.cull_xclip_load_sites = {1}; },
        [](GameConfig& c) { c.cull_nclip_keep_sites = {1}; },
        [](GameConfig& c) { c.cull_nclip_exact_sites = {1}; },
        [](GameConfig& c) { c.cull_branch_keep_sites = {1}; },
        [](GameConfig& c) { c.cull_screen_w_imms = {0x140}; },
        [](GameConfig& c) { c.cull_screen_h_imms = {0xE0}; },
        [](GameConfig& c) { c.backdrop_x_sites = {1}; },
        [](GameConfig& c) { c.backdrop_unsquash_funcs = {1}; },
        [](GameConfig& c) { c.cull_auto_screen_x = true; },
        [](GameConfig& c) { c.cull_auto_backdrop = true; },
        [](GameConfig& c) { c.bg2d_init_func = 1; },
        [](GameConfig& c) { c.cull_guard_pixels = 1; },
        [](GameConfig& c) { c.cull_activation_guard_pixels = 1; },
        [](GameConfig& c) { c.widescreen_signed_x_bounds = {{1, 2}}; },
        [](GameConfig& c) { c.cull_keep_sites = {{1, 2, 0}}; },
        [](GameConfig& c) { c.cull_angle_sites = {{1, 2}}; },
        [](GameConfig& c) { c.aspect_cone_sites = {{}}; },
        [](GameConfig& c) { c.aspect_cone_queue_type_masks[2] = 1; },
        [](GameConfig& c) { c.aspect_cone_object_type_offset = 1; },
        [](GameConfig& c) { c.recompiler_patches = {{"a", 0, 0, 0, ""}}; },
        [](GameConfig& c) { c.load_charge_batch = true; },
        [](GameConfig& c) { c.load_charge_batch_funcs = {1}; },
    };
    for (size_t i = 0; i < std::size(muts); ++i) {
        // A fresh config per entry, so the changes don't add up and the printed index names the
        // one at fault.
        GameConfig c;
        muts[i](c);
        EXPECT_NE(overlay_codegen_config_hash(c), base) << "mutation " << i;
    }
}

// Builds two configs that differ in order, repeats, patch ids and notes, and expects one hash;
// then it makes differences that must count.
TEST(CodegenHash, OrderAndAliases) {
    GameConfig a, b;
    // Two bounds share the address 0x80030100, so sorting by address alone wouldn't settle their
    // order; the expected word has to break the tie.
    a.widescreen_signed_x_bounds = {{0x80030100, 1}, {0x80030100, 0}, {0x00030000, 5}};
    b.widescreen_signed_x_bounds = {{0x00030000, 5}, {0x80030100, 0}, {0x80030100, 1}};
    a.cull_keep_sites = {{2, 2, 1}, {1, 1, 0}};
    b.cull_keep_sites = {{1, 1, 0}, {2, 2, 1}};
    a.cull_angle_sites = {{8, 1}, {4, 1}};
    b.cull_angle_sites = {{4, 1}, {8, 1}};
    a.aspect_cone_sites = {{8, 1, 5, 1, 2, 3, 4, true}, {4, 1, 6, 1, 2, 3, 4, false}};
    b.aspect_cone_sites = {{4, 1, 6, 1, 2, 3, 4, false}, {8, 1, 5, 1, 2, 3, 4, true}};
    // The ids and notes differ while address, expected word and replacement agree, so neither text
    // may enter the hash.
    a.recompiler_patches = {{"x", 0x80012344, 1, 2, "n"}, {"y", 0x00012340, 3, 4, ""}};
    b.recompiler_patches = {{"other", 0x00012340, 3, 4, "different note"}, {"z", 0x80012344, 1, 2, ""}};
    a.load_charge_batch_funcs = {3, 1, 3};
    b.load_charge_batch_funcs = {1, 3, 3};
    // A plain list: {5, 4, 5} and {4, 5} both reduce to 4, 5. The batch list above is sorted but
    // keeps its repeats.
    a.cull_depth_sites = {5, 4, 5};
    b.cull_depth_sites = {4, 5};
    EXPECT_EQ(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));

    // Repeats count in the batch list, unlike the plain lists.
    b.load_charge_batch_funcs = {1, 3};
    EXPECT_NE(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));

    // A patch's address enters as written.
    GameConfig k0, ku;
    // The same physical location in KSEG0 and KUSEG gives two hashes, although the loader treats
    // such a pair as one site when it looks for duplicates.
    k0.recompiler_patches = {{"p", 0x80012344, 1, 2, ""}};
    ku.recompiler_patches = {{"p", 0x00012344, 1, 2, ""}};
    EXPECT_NE(overlay_codegen_config_hash(k0), overlay_codegen_config_hash(ku));

    // Reordering a file's tables and lists leaves the hash unchanged.
    const std::string one = base_with(
        "[widescreen]\nsprite_tag_funcs = [\"2\", \"1\"]\nsprite_anchor_addr = \"9\"\n"
        "[[widescreen.signed_x_bound]]\naddress = \"10\"\nexpected = \"3C080140\"\n"
        "[[widescreen.signed_x_bound]]\naddress = \"20\"\nexpected = \"24020140\"\n"
        "[widescreen.cull]\nbias_sites = [\"3\", \"1\", \"2\"]\n");
    // The same content as the text before, with the tables swapped and "1" repeated in
    // sprite_tag_funcs, so the rule is checked through the loader as well.
    const std::string two = base_with(
        "[widescreen]\nsprite_tag_funcs = [\"1\", \"2\", \"1\"]\nsprite_anchor_addr = \"9\"\n"
        "[[widescreen.signed_x_bound]]\naddress = \"20\"\nexpected = \"24020140\"\n"
        "[[widescreen.signed_x_bound]]\naddress = \"10\"\nexpected = \"3C080140\"\n"
        "[widescreen.cull]\nbias_sites = [\"1\", \"2\", \"3\"]\n");
    EXPECT_EQ(overlay_codegen_config_hash(load_text(one)), overlay_codegen_config_hash(load_text(two)));
}
