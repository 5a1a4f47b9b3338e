// Symbol maps written next to guest programs by psx_add_guest_exe (NAME.map.txt: one
// "ADDRESS NAME" line per symbol, 8 hex digits, sorted by address).
#ifndef PSX_TESTS_SUPPORT_TOOLCHAIN_GUEST_MAP_H
#define PSX_TESTS_SUPPORT_TOOLCHAIN_GUEST_MAP_H

#include <cstdint>
#include <map>
#include <string>

// Name -> address. Empty when the file cannot be read; malformed lines are skipped.
std::map<std::string, uint32_t> psx_test_read_guest_map(const std::string& path);

// Address of one symbol; fails the current test (and returns 0) when it is missing.
uint32_t psx_test_guest_symbol(const std::map<std::string, uint32_t>& map, const std::string& name);

#endif
