// State shared by the bus's source files.
#ifndef PSX_CORE_MEMORY_INTERNAL_H
#define PSX_CORE_MEMORY_INTERNAL_H

#include <cstdint>
#include <cstring>

#include "core/bus/memory.h"

namespace psxmem {

// Guard bytes past the end keep an unaligned word read at the last RAM offset inside the array.
inline uint8_t* const ram = g_psx_ram_image;
extern uint8_t scratchpad[PSX_SCRATCHPAD_BYTES];
extern uint8_t bios_rom[PSX_BIOS_BYTES];
extern uint32_t mem_ctrl[16];
extern uint32_t ram_size_reg;
extern uint32_t cache_ctrl;
extern const uint32_t*& sr_ptr;

extern uint8_t mod_memory[PSX_MOD_REGION_BYTES];
extern uint32_t mod_memory_used;
extern uint8_t mod_gpu_dma_memory[PSX_MOD_REGION_BYTES];
extern uint32_t mod_gpu_dma_memory_used;

inline uint32_t ld32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t ld16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void st16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Host pointer for a mod-region access of size bytes at physical p (above the RAM mirrors),
// or nullptr when p is outside the used part of both regions.
inline uint8_t* mod_region_ptr(uint32_t p, uint32_t size)
{
    uint32_t low24 = p & 0xFFFFFFu;
    if (low24 >= 0xF00000u) {
        uint32_t off = low24 - 0xF00000u;
        if (off + size <= mod_gpu_dma_memory_used) return mod_gpu_dma_memory + off;
    }
    if (p >= 0x1F000000u) {
        uint32_t off = p - 0x1F000000u;
        if (off < PSX_MOD_REGION_BYTES && off + size <= mod_memory_used) return mod_memory + off;
    }
    return nullptr;
}

}  // namespace psxmem

#endif
