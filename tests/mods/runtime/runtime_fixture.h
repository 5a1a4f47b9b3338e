// Shared pieces of the mod runtime tests: package trees written into a fresh mods root, stock
// disc images made by genisoimage (and wrapped into raw Mode 2 Form 1 sectors) and an outside
// SHA-256 over byte slices of a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/checksum.h"
#include "mods/runtime/mod_runtime_api.h"
#include "mods/runtime/runtime_state.h"
#include "support/test_files.h"

namespace modrt_test {

namespace fs = std::filesystem;

inline void write_file(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string sha_hex(const std::string& bytes)
{
    uint8_t d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    char out[65];
    for (int i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
    return out;
}

inline std::string run_text(const std::string& cmd)
{
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
    return out;
}

// sha256sum of count bytes at offset of the file, read by dd.
inline std::string dd_sha(const fs::path& file, uint64_t offset, uint64_t count)
{
    const std::string out = run_text("dd if='" + file.string() + "' bs=1 skip=" + std::to_string(offset) + " count=" +
                                     std::to_string(count) + " status=none | sha256sum");
    return out.substr(0, 64);
}

// An ISO image of one file of the given size (a counting pattern), made by genisoimage.
inline fs::path make_iso(const fs::path& dir, size_t data_bytes = 40000)
{
    std::string data(data_bytes, 0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    write_file(dir / "isoroot/DATA.BIN", data);
    const fs::path iso = dir / "stock.iso";
    const std::string cmd = "genisoimage -quiet -o '" + iso.string() + "' '" + (dir / "isoroot").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return iso;
}

// The ISO's sectors as raw Mode 2 Form 1 sectors (sync, header, subheader, user data at +24).
inline fs::path make_bin(const fs::path& iso, const fs::path& bin)
{
    const std::string user = test_files::read_whole_file(iso);
    std::string raw;
    for (size_t lba = 0; lba * 2048 < user.size(); ++lba) {
        std::string s(2352, 0);
        for (int i = 1; i < 11; ++i) s[i] = static_cast<char>(0xFF);
        const uint32_t a = static_cast<uint32_t>(lba + 150);
        auto bcd = [](uint32_t v) { return static_cast<char>(((v / 10) << 4) | (v % 10)); };
        s[12] = bcd(a / 4500);
        s[13] = bcd(a / 75 % 60);
        s[14] = bcd(a % 75);
        s[15] = 2;
        s[18] = s[22] = 0x08;
        s.replace(24, 2048, user, lba * 2048, 2048);
        for (size_t i = 24 + 2048; i < 2352; ++i) s[i] = static_cast<char>(0xEC);
        raw += s;
    }
    write_file(bin, raw);
    return bin;
}

// The manifest's head with one target: the game and, when given, the disc image's file hash.
inline std::string head(const std::string& id, const fs::path& disc = {})
{
    std::string t = "format_version = 6\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
                    "\"\n[[target]]\ngame_id = \"game\"\n";
    if (!disc.empty()) t += "disc_sha256 = \"" + run_text("sha256sum '" + disc.string() + "'").substr(0, 64) + "\"\n";
    return t + "\n";
}

inline const std::string kFeature = "[[feature]]\nid = \"f\"\nname = \"f\"\ndefault_enabled = true\n";

inline std::string disc_patch(const std::string& target, uint64_t offset, const std::string& expected,
                              const std::string& replace)
{
    return "[[patch]]\nfeature = \"f\"\ntarget = \"" + target + "\"\noffset = " + std::to_string(offset) +
           "\nexpected = \"" + expected + "\"\nreplace = \"" + replace + "\"\n";
}

inline std::string exe_patch(uint32_t address, const std::string& expected, const std::string& replace)
{
    return "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = " + std::to_string(address) + "\nexpected = \"" +
           expected + "\"\nreplace = \"" + replace + "\"\n";
}

// An overlay of the payload file name with its hash and, when given, the stock range's hash.
inline std::string overlay(const std::string& target, uint64_t offset, const std::string& file, const std::string& payload,
                           const std::string& expected_sha = "")
{
    std::string t = "[[overlay]]\nfeature = \"f\"\ntarget = \"" + target + "\"\noffset = " + std::to_string(offset) +
                    "\nfile = \"" + file + "\"\nsha256 = \"" + sha_hex(payload) + "\"\n";
    if (!expected_sha.empty()) t += "expected_sha256 = \"" + expected_sha + "\"\n";
    return t;
}

inline std::string hex(const std::string& bytes)
{
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

// Equal byte strings, or the first differing position.
inline ::testing::AssertionResult same_bytes(const std::string& got, const std::string& want)
{
    if (got == want) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return ::testing::AssertionFailure() << "sizes " << got.size() << "/" << want.size() << ", first difference at " << i;
}

// A temporary folder per test with the mods root inside it.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = test_files::fresh_temp_dir("modrt_", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        root_ = dir_ / "mods";
        fs::create_directories(root_);
    }
    void TearDown() override
    {
        std::string e;
        PSXVarnokV4::mod_runtime_initialize(dir_ / "gone", "", 0, "", e);
        fs::remove_all(dir_);
    }
    // Writes the package's manifest (and files) into the installed folder.
    void install(const std::string& id, const std::string& manifest,
                 const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        const fs::path where = root_ / "installed" / id / "1.0.0";
        write_file(where / "manifest.toml", manifest);
        for (const auto& [name, bytes] : files) write_file(where / name, bytes);
    }
    bool init(uint32_t entry_pc = 0x80010000u, const std::string& exe = "")
    {
        std::string e;
        const bool ok = PSXVarnokV4::mod_runtime_initialize(root_, "game", entry_pc, exe, e);
        EXPECT_TRUE(ok) << e;
        return ok;
    }
    fs::path dir_;
    fs::path root_;
};

}  // namespace modrt_test
