/*
 * Writes file lists to a scratch tree and turns them into disc images by running external programs
 * through the shell. The usual path is write_tree, then make_iso, whose image can go on to
 * make_raw_disc; make_chd converts an input file to a CHD. Paths reach the shell through
 * shell_quote, and a failed tool shows as false or an empty value.
 */
#include "support/disc_builder.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace disc_test {

// create_directory is true only when it made the folder itself, so a name already taken leads to
// another try and two processes cannot end up sharing one. After 100 failed tries path_ stays
// empty, which the destructor checks.
TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() /
                     ("psx_disc_" + std::to_string(rd()) + "_" + std::to_string(stamp) + "_" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
}

// Inside single quotes the shell treats only the quote itself as special, so each one closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// The redirection is appended to the text, so in a list such as "a; b" it would cover only b.
bool run_command(const std::string& command, const fs::path& log) {
    std::string cmd = command + (log.empty() ? " >/dev/null 2>&1" : " >" + shell_quote(log.string()) + " 2>&1");
    return std::system(cmd.c_str()) == 0;
}

// std::system gives back only a status, so the output passes through a file in a folder that is
// removed on return. A nonzero status discards whatever was printed.
std::string command_output(const std::string& command) {
    TempDir t;
    fs::path out = t / "out.txt";
    std::string cmd = command + " >" + shell_quote(out.string()) + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    return read_text(out);
}

bool have_program(const std::string& name) { return run_command("command -v " + shell_quote(name)); }

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_bytes(const fs::path& p, const std::vector<uint8_t>& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

bool write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> pattern_bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    // The + 1 makes seed 0 start from 1; a zero state would stay zero through the shifts below.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Mix in runs so the compressors have something to find.
        v[i] = (i / 512) % 3 == 0 ? static_cast<uint8_t>(i / 7) : static_cast<uint8_t>(x);
    }
    return v;
}

bool write_tree(const fs::path& root, const FileList& files) {
    std::error_code ec;
    fs::create_directories(root, ec);
    for (const auto& [name, data] : files) {
        fs::path p = root / name;
        // Errors from creating folders are not looked at here; a missing folder makes write_bytes
        // fail instead.
        fs::create_directories(p.parent_path(), ec);
        if (!write_bytes(p, data)) return false;
    }
    return true;
}

bool make_iso(const fs::path& root, const fs::path& iso, const std::string& volume_id, uint32_t extra_sectors) {
    if (!run_command("genisoimage -quiet -V " + shell_quote(volume_id) + " -sysid PLAYSTATION -o " + shell_quote(iso.string()) +
                     " " + shell_quote(root.string())))
        return false;
    // Appended after genisoimage has finished, so the volume size recorded in the image does not
    // count them. 150 sectors add 307,200 bytes.
    if (extra_sectors) {
        std::ofstream out(iso, std::ios::binary | std::ios::app);
        std::vector<char> zero(2048, 0);
        for (uint32_t i = 0; i < extra_sectors; ++i) out.write(zero.data(), static_cast<std::streamsize>(zero.size()));
        if (!out) return false;
    }
    return true;
}

// extra_args goes in unquoted so that the shell splits it into separate arguments.
bool make_raw_disc(const fs::path& iso, const fs::path& dir, const std::string& name, const std::string& extra_args) {
    std::string tool = std::string(PSX_BINARY_DIR) + "/tools/disc/psx_mkdisc";
    return run_command(shell_quote(tool) + " " + shell_quote(iso.string()) + " " + shell_quote(dir.string()) + " " +
                       shell_quote(name) + " " + extra_args);
}

bool make_chd(const fs::path& input, const fs::path& chd, const std::string& codec) {
    return run_command("chdman createcd -f -i " + shell_quote(input.string()) + " -o " + shell_quote(chd.string()) + " -c " +
                       shell_quote(codec));
}

fs::path make_boottest_disc(const fs::path& dir, const std::vector<uint8_t>& exe) {
    // Letter case, spacing around "=" and line ends vary on purpose of the content: a reader must
    // take "boot", "TCB=4" with a bare newline and "EVENT = 10" alike.
    const std::string cnf = "boot = cdrom:\\BIN\\BOOTTEST.EXE;1 fast\r\nTCB=4\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
    if (!write_tree(dir / "root", {{"SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())},
                                              {"BIN/BOOTTEST.EXE", exe}}))
        return {};
    const auto iso = dir / "disc.iso";
    if (!make_iso(dir / "root", iso, "OBTEST")) return {};
    return iso;
}

}  // namespace disc_test
