// Test helpers for the bus: a temporary folder and a synthetic BIOS image in it.
#ifndef PSX_TESTS_SUPPORT_CORE_BUS_BIOS_H
#define PSX_TESTS_SUPPORT_CORE_BUS_BIOS_H

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace core_bus_test {

inline std::filesystem::path make_temp_dir(const char* tag)
{
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               (std::string("psx_") + tag + "_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

// A temporary folder kept for the whole test process and removed when it ends, by the process
// that made it. The folder is named in the environment, so the test's re-executed death-test
// children (and any process it starts) use the same folder rather than leave folders of their own.
class ProcessTempDir {
public:
    explicit ProcessTempDir(const char* tag)
    {
        const std::string var = env_name(tag);
        if (const char* named = std::getenv(var.c_str()); named && *named) {
            dir_ = named;
            std::error_code ec;
            std::filesystem::create_directories(dir_, ec);
            return;
        }
        dir_ = make_temp_dir(tag);
        owner_ = getpid();
        setenv(var.c_str(), dir_.string().c_str(), 1);
    }
    ~ProcessTempDir()
    {
        std::error_code ec;
        if (getpid() == owner_) std::filesystem::remove_all(dir_, ec);
    }
    ProcessTempDir(const ProcessTempDir&) = delete;
    ProcessTempDir& operator=(const ProcessTempDir&) = delete;
    const std::filesystem::path& path() const { return dir_; }

private:
    static std::string env_name(const char* tag)
    {
        std::string v = "PSX_TEST_PROCESS_DIR_";
        for (const char* c = tag; *c; ++c) v += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return v;
    }
    std::filesystem::path dir_;
    pid_t owner_ = 0; // 0: a folder another process made
};

// Writes `bytes` bytes whose little-endian words are 0, 1, 2, ... (a partial last word is cut).
inline std::string write_counting_bios(const std::filesystem::path& dir, size_t bytes, const char* name = "bios.bin")
{
    std::vector<uint8_t> img(bytes);
    for (size_t i = 0; i < bytes; ++i) img[i] = static_cast<uint8_t>((i / 4) >> (8 * (i % 4)));
    auto path = (dir / name).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(img.data(), 1, img.size(), f);
        std::fclose(f);
    }
    return path;
}

}  // namespace core_bus_test

#endif
