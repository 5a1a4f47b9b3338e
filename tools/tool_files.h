// File input and output shared by the host tools: whole-file reads that refuse folders and
// report read errors instead of throwing, and writes through a temporary beside the target
// that is renamed over it and removed on every failure path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace tool_files {

// The whole file; false with the reason ("is a folder", "cannot open", "read error").
inline bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& why) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        why = "is a folder";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot open";
        return false;
    }
    try {
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        in.setstate(std::ios::badbit);
    }
    if (in.bad()) {
        why = "read error";
        return false;
    }
    return true;
}

// Writes the bytes to path.tmp and renames it over path. On failure nothing is left behind
// and an existing file at path is untouched; false with the reason.
inline bool write_file_atomically(const std::string& path, const void* data, size_t size,
                                  std::string& why) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        why = path + " is a folder";
        return false;
    }
    const std::string tmp = path + ".tmp";
    bool ok = false, opened = false;
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (out) {
            opened = true;
            out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
            out.close();
            ok = static_cast<bool>(out);
        }
    }
    if (!ok) {
        why = "cannot write " + tmp;
    } else if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        why = "cannot rename " + tmp + " to " + path;
        ok = false;
    }
    if (!ok && opened) std::filesystem::remove(tmp, ec);
    return ok;
}

}  // namespace tool_files
