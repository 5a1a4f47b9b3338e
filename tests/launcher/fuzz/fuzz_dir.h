// The folder a launcher fuzz target keeps its files in: made once per process below the current
// folder (the fuzz runner's own work folder).
#pragma once
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace launcher_fuzz {

inline const std::filesystem::path& work_dir(const char* name)
{
    static const std::filesystem::path d = [name] {
        std::filesystem::path p = std::filesystem::current_path() / (std::string(name) + "_work_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return d;
}

inline void put(const std::filesystem::path& p, const uint8_t* data, size_t size)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), (std::streamsize)size);
}

inline std::string get(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace launcher_fuzz
