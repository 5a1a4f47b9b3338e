// Test helpers for compiled guest code: the exit spin of a guest program, a dispatch loop
// over the game unit's rows (pc hand-backs, resume rows), and symbol look-ups in the map.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cpu/interp.h"
#include "core/bus/memory.h"
#include "core/psx_host_ops.h"

namespace recomp_test {

// crt0 ends in "j ." with a nop: the first such pair in the text window.
inline uint32_t find_exit_spin_in(const std::vector<uint8_t>& ram) {
    for (uint32_t off = 0x10000; off + 8 <= 0x38000; off += 4) {
        uint32_t w, d;
        std::memcpy(&w, ram.data() + off, 4);
        std::memcpy(&d, ram.data() + off + 4, 4);
        if (w == (0x08000000u | (((0x80000000u | off) >> 2) & 0x3FFFFFFu)) && d == 0) return 0x80000000u | off;
    }
    return 0;
}

inline uint32_t find_exit_spin() {
    const uint8_t* r = memory_get_ram_ptr();
    return find_exit_spin_in(std::vector<uint8_t>(r, r + 0x38000));
}

inline const PsxGameDispatchEntry* find_row(uint32_t pc) {
    uint32_t lo = 0, hi = k_psx_game_dispatch_count;
    const uint32_t key = pc & 0x1FFFFFFFu;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t a = k_psx_game_dispatch[mid].address & 0x1FFFFFFFu;
        if (a == key) return &k_psx_game_dispatch[mid];
        if (a < key) lo = mid + 1; else hi = mid;
    }
    return nullptr;
}

// Runs compiled rows from pc until stop is handed back or the budget of steps is used up;
// a pc without a row (a computed jump into the middle of a function) is interpreted one
// instruction at a time until a row is met again, as the dirty-RAM route would.
// Returns the last pc; *interpreted counts the instructions the interpreter ran.
// through_dispatcher: rows are entered through psx_dispatch_game_compiled, which needs the
// text image registered and the function's ranges unchanged.
inline uint32_t run_game_rows(CPUState* c, uint32_t pc, uint32_t stop, uint64_t budget,
                              uint64_t* interpreted = nullptr, bool through_dispatcher = false) {
    for (uint64_t n = 0; n < budget && pc != stop && pc != 0; ++n) {
        if (through_dispatcher) {
            if (psx_dispatch_game_compiled(c, pc)) {
                pc = c->pc;
                continue;
            }
        } else if (const PsxGameDispatchEntry* row = find_row(pc)) {
            c->pc = row->resume_pc;
            row->fn(c);
            pc = c->pc;
            continue;
        }
        if ((pc & 0x1FE00003u) != 0) break; // not RAM: nothing to interpret
        if (interpreted) ++*interpreted;
        uint32_t next = 0;
        pc = exec_one_fetched(c, pc, fetch_word(pc & 0x1FFFFFu), &next) ? c->pc : next;
    }
    return pc;
}

inline uint32_t symbol_address(const std::string& exe, const std::string& name) {
    std::string map = exe;
    const size_t dot = map.rfind(".exe");
    if (dot != std::string::npos) map.replace(dot, 4, ".map.txt");
    std::ifstream in(map);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string a, n;
        if ((ls >> a >> n) && n == name) return static_cast<uint32_t>(std::stoul(a, nullptr, 16));
    }
    return 0;
}

} // namespace recomp_test
