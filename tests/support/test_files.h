// Test helpers for files: a fresh temporary folder and a whole file read into a string.
#ifndef PSX_TESTS_SUPPORT_TEST_FILES_H
#define PSX_TESTS_SUPPORT_TEST_FILES_H

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_files {

// <temp>/<prefix><name>_<pid>, emptied and created.
inline std::filesystem::path fresh_temp_dir(const std::string& prefix, const char* name)
{
    const std::filesystem::path d =
        std::filesystem::temp_directory_path() / (prefix + name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

// The file's bytes; empty when it cannot be read.
inline std::string read_whole_file(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace test_files

#endif
