/*
 * Turns the text of a symbol map into a name-to-address table and looks up single names in it,
 * reporting an absent name as a test failure.
 */
#include "support/toolchain_guest_map.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

std::map<std::string, uint32_t> psx_test_read_guest_map(const std::string& path) {
    std::map<std::string, uint32_t> syms;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string addr, name;
        if (!(ls >> addr >> name) || addr.size() != 8) continue;
        // With the length test above, this keeps std::stoul from throwing on lines that are not
        // symbols.
        if (addr.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) continue;
        syms[name] = uint32_t(std::stoul(addr, nullptr, 16));
    }
    return syms;
}

uint32_t psx_test_guest_symbol(const std::map<std::string, uint32_t>& map, const std::string& name) {
    auto it = map.find(name);
    if (it == map.end()) {
        ADD_FAILURE() << "guest symbol " << name << " is not in the map";
        return 0;
    }
    return it->second;
}
