// Test discs built on the fly: a file tree into an ISO9660 image (genisoimage), raw Mode 2
// tracks with CD-DA and a cue sheet (our psx_mkdisc), CHDs (chdman).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace disc_test {

namespace fs = std::filesystem;

// A fresh directory under the system temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

std::string shell_quote(const std::string& s);
// Runs a shell command; true when it exits with status 0. Output goes to log when given.
bool run_command(const std::string& command, const fs::path& log = {});
// Standard output of a command, empty on failure.
std::string command_output(const std::string& command);
bool have_program(const std::string& name);

std::vector<uint8_t> read_bytes(const fs::path& p);
bool write_bytes(const fs::path& p, const std::vector<uint8_t>& data);
bool write_text(const fs::path& p, const std::string& text);
std::string read_text(const fs::path& p);

// Deterministic pseudo-random bytes.
std::vector<uint8_t> pattern_bytes(size_t n, uint32_t seed);

using FileList = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
bool write_tree(const fs::path& root, const FileList& files);
// ISO9660 image of root; extra_sectors zero sectors are appended.
bool make_iso(const fs::path& root, const fs::path& iso, const std::string& volume_id, uint32_t extra_sectors = 0);
// Runs psx_mkdisc: ISO -> <dir>/<name>.cue and its track files. extra_args as on its command line.
bool make_raw_disc(const fs::path& iso, const fs::path& dir, const std::string& name, const std::string& extra_args);
// chdman createcd with one codec.
bool make_chd(const fs::path& input, const fs::path& chd, const std::string& codec);
// An ISO image in dir whose SYSTEM.CNF boots exe as \BIN\BOOTTEST.EXE with the argument
// "fast" (TCB 4, EVENT 10, STACK 0x801FFF00), as the open BIOS boot tests use it. Returns the
// image's path, empty on failure.
fs::path make_boottest_disc(const fs::path& dir, const std::vector<uint8_t>& exe);

}  // namespace disc_test
