// The game image's bounds for the dirty-RAM dispatcher and its text read from a local EXE or
// from the boot program of a disc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/exec/code_guard.h"
#include "cdrom/iso_reader.h"
#include "host/startup/game_image.h"
#include "support/disc_builder.h"

namespace {

using PSXVarnokV4::GameImageBounds;

struct BoundsCase {
    const char* name;
    uint32_t load, size;
    bool has_override;
    uint32_t override_floor;
    const char* env;  // PSX_OVERLAY_REGION_FLOOR, or null
    uint32_t floor, lo;
};

TEST(GameImage, BoundsFromLoadAddressTextSizeOverrideAndEnvironment)
{
    const BoundsCase cases[] = {
        // Text at 0x10000 leaves the low bound at its initial value (not above 0x10000).
        {"text at the window start", 0x80010000u, 0x80000u, false, 0, nullptr, 0x90000u, 0x10000u},
        {"text above the window start", 0x80020000u, 0x3000u, false, 0, nullptr, 0x23000u, 0x20000u},
        {"game override", 0x80010000u, 0x3000u, true, 0x800A0000u, nullptr, 0xA0000u, 0x10000u},
        {"override below 0x10000 ignored", 0x80010000u, 0x3000u, true, 0xF000u, nullptr, 0x13000u, 0x10000u},
        {"environment beats the game", 0x80010000u, 0x3000u, true, 0xA0000u, "0x800C0000", 0xC0000u, 0x10000u},
        {"environment below 0x10000 ignored", 0x80010000u, 0x3000u, false, 0, "4096", 0x13000u, 0x10000u},
        {"no text keeps the initial floor", 0, 0, false, 0, nullptr, 0x98000u, 0x10000u},
    };
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_overlay_region_floor = 0x98000u;
        g_text_image_lo = 0x10000u;
        if (c.env)
            setenv("PSX_OVERLAY_REGION_FLOOR", c.env, 1);
        else
            unsetenv("PSX_OVERLAY_REGION_FLOOR");
        GameImageBounds b;
        b.load_address = c.load;
        b.text_size = c.size;
        b.has_floor_override = c.has_override;
        b.floor_override = c.override_floor;
        PSXVarnokV4::game_image_set_bounds(b);
        EXPECT_EQ(g_overlay_region_floor, c.floor);
        EXPECT_EQ(g_text_image_lo, c.lo);
    }
    unsetenv("PSX_OVERLAY_REGION_FLOOR");
    g_overlay_region_floor = 0x98000u;
    g_text_image_lo = 0x10000u;
}

TEST(GameImage, TextOfTheDiscBootProgram)
{
    disc_test::TempDir dir;
    std::vector<uint8_t> exe(2048, 0xEE);
    const std::vector<uint8_t> body = disc_test::pattern_bytes(4096, 7);
    exe.insert(exe.end(), body.begin(), body.end());
    const std::vector<uint8_t> other(2048 + 16, 0x11);
    const std::string cnf = "BOOT = cdrom:\\\\MAIN.EXE;1\r\nTCB = 4\r\n";
    ASSERT_TRUE(disc_test::write_tree(dir / "root", {{"SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())},
                                                      {"MAIN.EXE", exe},
                                                      {"OTHER.EXE", other}}));
    ASSERT_TRUE(disc_test::make_iso(dir / "root", dir / "d.iso", "T"));
    std::vector<uint8_t> text;
    std::string name;
    // The program path's file name when the disc has it; else SYSTEM.CNF's boot name.
    ASSERT_TRUE(PSXVarnokV4::game_image_text_from_disc(dir / "d.iso", "/somewhere/OTHER.EXE", text, name));
    EXPECT_EQ(name, "OTHER.EXE");
    EXPECT_EQ(text, std::vector<uint8_t>(16, 0x11));
    ASSERT_TRUE(PSXVarnokV4::game_image_text_from_disc(dir / "d.iso", "C:\\games\\NOTHERE.EXE", text, name));
    EXPECT_EQ(name, "MAIN.EXE");
    EXPECT_EQ(text, body);
    ASSERT_TRUE(PSXVarnokV4::game_image_text_from_disc(dir / "d.iso", "", text, name));
    EXPECT_EQ(name, "MAIN.EXE");
    // A local EXE gives the same bytes after its header; a header-only file gives nothing.
    ASSERT_TRUE(disc_test::write_bytes(dir / "local.exe", exe));
    ASSERT_TRUE(PSXVarnokV4::game_image_text_from_exe(dir / "local.exe", text));
    EXPECT_EQ(text, body);
    ASSERT_TRUE(disc_test::write_bytes(dir / "short.exe", std::vector<uint8_t>(2048, 1)));
    EXPECT_FALSE(PSXVarnokV4::game_image_text_from_exe(dir / "short.exe", text));
}

// Sets the size (both byte orders) in the directory record of the file NAME;1.
bool set_record_size(const std::filesystem::path& iso, const std::string& name, uint32_t size)
{
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(iso, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string id = name + ";1";
    for (size_t at = 33; at + id.size() <= bytes.size(); ++at) {
        if (bytes[at - 1] != id.size() || std::memcmp(&bytes[at], id.data(), id.size()) != 0) continue;
        uint8_t* rec = &bytes[at - 33];
        for (int i = 0; i < 4; ++i) {
            rec[10 + i] = static_cast<uint8_t>(size >> (8 * i));
            rec[17 - i] = static_cast<uint8_t>(size >> (8 * i));
        }
        std::ofstream out(iso, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    }
    return false;
}

// Runs the disc's text read in a child whose address space is capped below 4 GiB, so a read
// that allocates what a lying record claims fails there. 0: no text; 1: text; 2: out of memory.
int text_read_in_small_child(const std::filesystem::path& iso)
{
    const pid_t pid = fork();
    if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        const rlimit cap{3ull << 30, 3ull << 30};
        setrlimit(RLIMIT_AS, &cap);
#endif
        try {
            std::vector<uint8_t> text;
            std::string name;
            _exit(PSXVarnokV4::game_image_text_from_disc(iso, "", text, name) ? 1 : 0);
        } catch (...) {
            _exit(2);  // out of memory
        }
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GameImage, ARecordClaimingMoreThanTheImageHoldsGivesNoText)
{
    disc_test::TempDir dir;
    std::vector<uint8_t> exe(2048, 0xEE);
    const std::vector<uint8_t> body = disc_test::pattern_bytes(4096, 3);
    exe.insert(exe.end(), body.begin(), body.end());
    const std::string cnf = "BOOT = cdrom:\\\\MAIN.EXE;1\r\n";
    ASSERT_TRUE(disc_test::write_tree(dir / "root", {{"SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())},
                                                      {"MAIN.EXE", exe}}));
    ASSERT_TRUE(disc_test::make_iso(dir / "root", dir / "d.iso", "T"));
    const uint64_t image = std::filesystem::file_size(dir / "d.iso");
    struct Case {
        const char* what;
        uint64_t size;  // the record's claim
        int expected;
    } const cases[] = {
        {"the file's own size", exe.size(), 1},
        {"4 GiB less one", 0xFFFFFFFFull, 0},
        {"up to the image's end", 0, 1},          // filled below
        {"one byte past the image's end", 1, 0},  // filled below
        {"more than main RAM and a header", 2048 + 0x200001ull, 0},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::copy_file(dir / "d.iso", dir / "case.iso", std::filesystem::copy_options::overwrite_existing);
        if (c.size <= 1) {
            // The record's start sector, from the unchanged image's file read.
            PS1::ISOReader iso;
            ASSERT_TRUE(iso.Open((dir / "case.iso").string()));
            PS1::ISOFileEntry e;
            ASSERT_TRUE(iso.FindFile("MAIN.EXE", e));
            c.size += image - uint64_t{e.lba} * 2048;
        }
        ASSERT_TRUE(set_record_size(dir / "case.iso", "MAIN.EXE", static_cast<uint32_t>(c.size)));
        EXPECT_EQ(text_read_in_small_child(dir / "case.iso"), c.expected);
    }
    // A program as long as main RAM after its header is read; one byte more is not, though the
    // image holds it (a file lies behind it).
    std::vector<uint8_t> big(2048 + 0x200000, 0x5A);
    ASSERT_TRUE(disc_test::write_tree(dir / "big", {{"SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())},
                                                     {"MAIN.EXE", big},
                                                     {"ZZZ.BIN", std::vector<uint8_t>(65536, 1)}}));
    ASSERT_TRUE(disc_test::make_iso(dir / "big", dir / "big.iso", "T"));
    EXPECT_EQ(text_read_in_small_child(dir / "big.iso"), 1);
    ASSERT_TRUE(set_record_size(dir / "big.iso", "MAIN.EXE", 2048 + 0x200001u));
    EXPECT_EQ(text_read_in_small_child(dir / "big.iso"), 0);
}

}  // namespace
