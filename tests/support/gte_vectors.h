// GTE command vectors written by tests/core/gte/gte_reference_model.py: one line per case,
// "V <command> <32 data in> <32 ctrl in> <32 data out> <32 ctrl out>", all hex.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gte_vectors {

struct Vector {
    uint32_t command;
    uint32_t in_data[32], in_ctrl[32], out_data[32], out_ctrl[32];
};

inline std::vector<Vector> load(const char* path) {
    std::vector<Vector> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != 'V') continue;
        std::istringstream ss(line.substr(2));
        Vector v{};
        auto next = [&ss]() {
            std::string w;
            ss >> w;
            return static_cast<uint32_t>(std::stoul(w, nullptr, 16));
        };
        v.command = next();
        for (auto& w : v.in_data) w = next();
        for (auto& w : v.in_ctrl) w = next();
        for (auto& w : v.out_data) w = next();
        for (auto& w : v.out_ctrl) w = next();
        out.push_back(v);
    }
    return out;
}

}  // namespace gte_vectors
