// Paths between the program's text and std::filesystem: every path the program holds as a
// std::string is UTF-8, and these two turn it into a filesystem path and back without loss.
// A plain std::filesystem::path(std::string) or path.string() is only right for ASCII on Windows.
#pragma once

#include <filesystem>
#include <string>

// The filesystem path named by UTF-8 text (on POSIX the bytes as they stand).
std::filesystem::path psx_path(const std::string& utf8);
// The path as UTF-8 text (on POSIX the bytes as they stand); psx_path of it gives the path back.
std::string psx_path_text(const std::filesystem::path& path);
