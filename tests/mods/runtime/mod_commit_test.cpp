// Commit of a selection for a disc: fingerprints of .iso/.bin/.cue images, the stock-range check
// of overlays (sha256sum over dd slices is the oracle), failures that keep the previous plan.
#include "mods/runtime/runtime_fixture.h"
#include "support/own_process.h"

using namespace PSXVarnokV4;
using namespace modrt_test;

namespace {

class ModCommit : public RuntimeTest {};

// The runtime, once initialised, stays so for the life of the process: the case runs in a fresh one.
TEST_F(ModCommit, UninitialisedCommitSucceedsWithoutEffect)
{
    test_files::run_in_fresh_process([&] {
        std::string e = "kept";
        EXPECT_TRUE(mod_runtime_commit((dir_ / "none.iso").string(), &e));
        EXPECT_EQ(e, "kept");
        EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
        EXPECT_TRUE(mod_runtime_fingerprint().empty());
    });
}

TEST_F(ModCommit, ImageFingerprintsAndCueSource)
{
    const fs::path iso = make_iso(dir_);
    const fs::path bin = make_bin(iso, dir_ / "My Disc.bin");
    write_file(dir_ / "a.cue", "REM x\n  file \"broken.bin BINARY\nFILE \"My Disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    write_file(dir_ / "none.cue", "REM nothing\n");
    std::string h, e;
    EXPECT_TRUE(sha256_file(iso, h, &e));
    EXPECT_EQ(h, run_text("sha256sum '" + iso.string() + "'").substr(0, 64));
    EXPECT_TRUE(sha256_file(dir_ / "a.cue", h, &e)) << e;
    EXPECT_EQ(h, run_text("sha256sum '" + bin.string() + "'").substr(0, 64));
    EXPECT_TRUE(sha256_file("", h, &e));
    EXPECT_TRUE(h.empty());
    EXPECT_FALSE(sha256_file(dir_ / "missing.iso", h, &e));
    EXPECT_EQ(e, "cannot fingerprint image: " + (dir_ / "missing.iso").string());

    EXPECT_EQ(raw_image_path(dir_ / "a.cue"), dir_ / "My Disc.bin");
    EXPECT_EQ(raw_image_path(dir_ / "x.iso"), dir_ / "x.iso");
    EXPECT_TRUE(raw_image_path(dir_ / "none.cue").empty());
    EXPECT_EQ(mod_runtime_last_error(), "disc CUE has no source file: " + (dir_ / "none.cue").string());
}

// Stock-range checks on the three image kinds, with the dd/sha256sum oracle, and the range
// that ends exactly at the image end against the one a byte further.
TEST_F(ModCommit, StockRangeChecksOnIsoBinAndCue)
{
    const fs::path iso = make_iso(dir_);
    const fs::path bin = make_bin(iso, dir_ / "stock.bin");
    write_file(dir_ / "stock.cue", "FILE \"stock.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const uint64_t iso_size = fs::file_size(iso);
    const std::string payload(3000, 'P');
    struct Case {
        const char* name;
        fs::path disc;
        std::string target;
        uint64_t offset;
        uint64_t length;
        std::string oracle;  // hash of the stock range
        std::string error;   // empty when the commit passes
    };
    const std::vector<Case> cases = {
        {"user range on an iso", iso, "disc_user", 20000, 3000, dd_sha(iso, 20000, 3000), ""},
        // The user data of the wrapped image equals the iso's bytes.
        {"user range on a bin", bin, "disc_user", 20000, 3000, dd_sha(iso, 20000, 3000), ""},
        {"user range through a cue", dir_ / "stock.cue", "disc_user", 20000, 3000, dd_sha(iso, 20000, 3000), ""},
        {"raw range on a bin", bin, "disc_raw", 2340, 3000, dd_sha(bin, 2340, 3000), ""},
        {"range to the last byte", iso, "disc_user", iso_size - 3000, 3000, dd_sha(iso, iso_size - 3000, 3000), ""},
        {"a byte past the end", iso, "disc_user", iso_size - 2999, 3000, std::string(64, 'a'),
         "overlay expected range exceeds stock image"},
        {"wrong stock hash", iso, "disc_user", 20000, 3000, std::string(64, 'a'), "p/f: stock overlay range checksum failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_);
        const fs::path data = c.disc.extension() == ".cue" ? bin : c.disc;
        install("p", head("p", data) + kFeature + overlay(c.target, c.offset, "o.bin", payload, c.oracle), {{"o.bin", payload}});
        ASSERT_TRUE(init());
        std::string e;
        EXPECT_EQ(mod_runtime_commit(c.disc.string(), &e), c.error.empty());
        EXPECT_EQ(e, c.error);
        EXPECT_EQ(state().active.overlays.size(), c.error.empty() ? 1u : 0u);
    }
}

// A CHD made by chdman from the raw image: its fingerprint hashes every raw sector, so it equals
// the raw image's; the stock-range check decodes the sectors it covers.
TEST_F(ModCommit, ChdFingerprintAndStockRange)
{
    const fs::path iso = make_iso(dir_);
    const fs::path bin = make_bin(iso, dir_ / "stock.bin");
    write_file(dir_ / "stock.cue", "FILE \"stock.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const fs::path chd = dir_ / "stock.chd";
    ASSERT_EQ(std::system(("chdman createcd -i '" + (dir_ / "stock.cue").string() + "' -o '" + chd.string() +
                           "' >/dev/null 2>&1").c_str()),
              0);
    std::string h, e;
    ASSERT_TRUE(sha256_file(chd, h, &e)) << e;
    const std::string disc_sha = run_text("sha256sum '" + bin.string() + "'").substr(0, 64);
    EXPECT_EQ(h, disc_sha);
    const std::string payload(3000, 'P');
    const uint64_t sectors = fs::file_size(bin) / 2352;
    struct Case {
        std::string target;
        uint64_t offset;
        std::string oracle, error;
    };
    const std::vector<Case> cases = {
        {"disc_user", 20000, dd_sha(iso, 20000, 3000), ""},
        {"disc_raw", 2340, dd_sha(bin, 2340, 3000), ""},
        {"disc_user", sectors * 2048 - 1000, std::string(64, 'a'), "overlay expected range exceeds stock CHD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " " + std::to_string(c.offset));
        fs::remove_all(root_);
        install("p", "format_version = 6\nid = \"p\"\nversion = \"1.0.0\"\nname = \"p\"\n[[target]]\ngame_id = \"game\"\n"
                     "disc_sha256 = \"" + disc_sha + "\"\n" + kFeature + overlay(c.target, c.offset, "o.bin", payload, c.oracle),
                {{"o.bin", payload}});
        ASSERT_TRUE(init());
        EXPECT_EQ(mod_runtime_commit(chd.string(), &e), c.error.empty()) << e;
        if (!c.error.empty()) {
            EXPECT_EQ(e, c.error);
        }
    }
}

// A working plan stays in force when the image is tampered with or the selection stops resolving.
TEST_F(ModCommit, FailuresKeepThePreviousPlan)
{
    const fs::path iso = make_iso(dir_);
    const std::string payload = "OVERLAY!";
    install("p", head("p", iso) + kFeature + overlay("disc_user", 20000, "o.bin", payload, dd_sha(iso, 20000, payload.size())) +
                     disc_patch("disc_user", 2048 * 12 + 4, hex(test_files::read_whole_file(iso).substr(2048 * 12 + 4, 2)), "abcd"),
            {{"o.bin", payload}});
    ASSERT_TRUE(init());
    std::string e;
    ASSERT_TRUE(mod_runtime_commit(iso.string(), &e)) << e;
    const std::string fp = mod_runtime_fingerprint();
    EXPECT_EQ(fp.size(), 64u);
    EXPECT_TRUE(fs::exists(root_ / "state.toml"));
    mod_runtime_enable_disc_patches();
    auto read_user = [&](uint32_t lba) {
        std::string s = test_files::read_whole_file(iso).substr(lba * 2048, 2048);
        mod_runtime_patch_disc_sector(lba, 0, s.data(), 2048);
        return s;
    };
    EXPECT_EQ(read_user(9).substr(20000 - 9 * 2048, payload.size()), payload);

    // Tamper with a byte of the overlay's stock range: the same path's hash is reused, the range is re-read.
    {
        std::fstream f(iso, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(20003);
        f.put('X');
    }
    EXPECT_FALSE(mod_runtime_commit(iso.string(), &e));
    EXPECT_EQ(e, "p/f: stock overlay range checksum failed");
    EXPECT_EQ(mod_runtime_last_error(), e);
    EXPECT_EQ(mod_runtime_fingerprint(), fp);
    EXPECT_EQ(read_user(9).substr(20000 - 9 * 2048, payload.size()), payload) << "the old plan's hooks still fire";
    EXPECT_EQ(read_user(12).substr(4, 2), "\xab\xcd");

    // A selection that no longer resolves: every error, newline-separated.
    install("q", head("q") + "[[dependency]]\nid = \"ghost\"\nversion = \"*\"\n[[dependency]]\nid = \"phantom\"\nversion = \"*\"\n" + kFeature);
    std::string scan_error;
    ASSERT_TRUE(state().manager.scan(&scan_error)) << scan_error;
    EXPECT_FALSE(mod_runtime_commit(iso.string(), &e));
    EXPECT_NE(e.find('\n'), std::string::npos) << e;
    EXPECT_EQ(e, mod_runtime_last_error());
    EXPECT_FALSE(state().pending.ok);
    EXPECT_EQ(mod_runtime_fingerprint(), fp);
}

TEST_F(ModCommit, NetplayClearEmptiesThePlan)
{
    const fs::path iso = make_iso(dir_);
    install("p", head("p", iso) + kFeature + disc_patch("disc_user", 100, hex(test_files::read_whole_file(iso).substr(100, 1)), "ff"));
    ASSERT_TRUE(init());
    std::string e;
    ASSERT_TRUE(mod_runtime_commit(iso.string(), &e)) << e;
    mod_runtime_enable_disc_patches();
    e = "old";
    EXPECT_TRUE(mod_runtime_clear_for_netplay(&e));
    EXPECT_TRUE(e.empty());
    EXPECT_TRUE(mod_runtime_fingerprint().empty());
    std::string s = test_files::read_whole_file(iso).substr(0, 2048);
    const std::string before = s;
    mod_runtime_patch_disc_sector(0, 0, s.data(), 2048);
    EXPECT_EQ(s, before);
    EXPECT_EQ(state().stock_disc_path, iso) << "the cached disc identity stays";
}

}  // namespace
