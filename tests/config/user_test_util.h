// Temporary folders and whole-file helpers for the settings, options and BIOS profile tests.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace user_test {

// A fresh folder under the system's temporary directory, removed when the object goes.
class TempDir {
public:
    // Two random numbers in the name keep test processes that run side by side out of each other's
    // folders. A failure to create the folder throws.
    explicit TempDir(const char* tag) {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                (std::string("psx_") + tag + "_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // Owner rights come back first, since a folder without them cannot be emptied. The
        // error_code forms matter because a throw from a destructor would end the process.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Binary mode keeps line endings as given, and missing parent folders are created first.
inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace user_test
