// Shared helpers of the Win32 platform files: UTF-8 and wide-character conversions, and the
// command line of a child built from an argument vector so that each argument arrives whole.
#pragma once

#include <windows.h>

#include <string>

namespace psx_win32 {

// UTF-8 to UTF-16; an invalid sequence gives an empty result.
std::wstring widen(const char* utf8);
// UTF-16 to UTF-8.
std::string narrow(const wchar_t* wide);
// One argument quoted for the C runtime's command-line parser: unquoted when it holds no blank,
// quote or is not empty; else in quotes, with backslashes doubled before a quote or the end.
std::string quote_argument(const std::string& arg);
// argv (NULL-terminated) joined with blanks, each quoted as above.
std::wstring command_line(const char* const* argv);
// A NAME=VALUE block for CreateProcessW from the texts (NULL-terminated); empty texts skipped.
std::wstring environment_block(const char* const* envp);
// Resolves a program name on PATH (with ".exe" added when it has no suffix), as psx_path_lookup.
bool search_program(const char* name, std::wstring& out);

} // namespace psx_win32
