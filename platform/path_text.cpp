// POSIX paths are bytes: the text is the path.
#include "platform/path_text.h"

std::filesystem::path psx_path(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string psx_path_text(const std::filesystem::path& path) { return path.string(); }
