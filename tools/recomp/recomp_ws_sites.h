// Widescreen site forms of the game unit: the game TOML's cull, bound, angle, cone and backdrop
// tables are loaded into the widescreen engine of this process, so that the translator asks the
// same predicates the interpreter asks at run time and compiles the answers into the code.
#pragma once

#include <cstdint>
#include <string>

#include "config/game_config.h"
#include "tools/recomp/recomp.h"

namespace recomp {

// Takes the game's site tables; reports the tables that have no site form. The image must be
// in p already (the automatic classifier reads it).
void ws_sites_read(const PSXVarnokV4::GameConfig& g, Program& p);
// Nothing to emit (no tables, or not the game unit).
bool ws_sites_none();
// Site forms written so far.
uint32_t ws_sites_emitted();
// The unit's extra include.
std::string ws_sites_prelude();

// The instruction at pc, when it is a site whose result is a register: the C statement that
// computes and writes it (the step is the caller's). ADDI/ADDIU/SLTI/SLTIU/ORI/LUI/SUB/SUBU/
// SLT/SLTU.
bool ws_site_alu(uint32_t pc, uint32_t w, std::string& stmt);
// LW at a plane or x-clip site: the statement that rewrites the loaded value v_.
bool ws_site_load(uint32_t pc, uint32_t w, std::string& stmt);
// SH at a backdrop site: the stored value's expression, given the register's.
std::string ws_site_store_half(uint32_t pc, uint32_t w, const std::string& value);
// BLTZ at an automatic cull site: the branch condition, given the plain one.
std::string ws_site_bltz(uint32_t pc, uint32_t w, const std::string& cond);

} // namespace recomp
