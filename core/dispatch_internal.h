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
uint32_t dispatch_game_row_count(void);
