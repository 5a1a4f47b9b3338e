// Shared by the dispatch sources: the game function table lookups.
#pragma once

#include <cstdint>

#include "core/dispatch.h"

// Row with exactly this address (compared AND 0x1FFFFFFF), or null.
const PsxGameDispatchEntry* dispatch_game_find(uint32_t address);
// The row's code ranges; count 0 when the row has none or they lie outside the range table.
const PsxGameCodeRange* dispatch_game_ranges(const PsxGameDispatchEntry* row, uint32_t* count);
// full = 0: dirty_ram_text_native_ok_ranges_from, full = 1: dirty_ram_text_native_ok_ranges.
int dispatch_game_text_native_ok(uint32_t address, int full);
int dispatch_game_compiled(CPUState* ctx, uint32_t address);
// The row at address when its compiled function may run (the text guard accepts its source, as
// psx_game_text_native_ok), else null; and the call of that row's function, guard already passed.
const PsxGameDispatchEntry* dispatch_game_native_row(uint32_t address);
void dispatch_game_run_row(CPUState* ctx, const PsxGameDispatchEntry* row, uint32_t address);
uint32_t dispatch_game_row_count(void);

// Cheap filter in front of dispatch_game_find for the interpreter's per-instruction question:
// false only when the game table surely has no row at the address (no table, or a game-text
// address whose bit in the row map is clear).
extern uint32_t g_dispatch_game_row_map[0x28000u / 4u / 32u];
extern uint32_t g_dispatch_game_rows;
inline bool dispatch_game_may_have_row(uint32_t address)
{
    if (g_dispatch_game_rows == 0) return false;
    const uint32_t off = (address & 0x1FFFFFFFu) - 0x10000u;
    if (off >= 0x28000u) return true;
    const uint32_t w = off >> 2;
    return (g_dispatch_game_row_map[w >> 5] >> (w & 31u)) & 1u;
}
