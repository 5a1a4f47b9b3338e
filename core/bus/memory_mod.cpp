// Host-side regions that mods allocate from; only their used parts are visible on the bus.
#include "core/bus/memory_internal.h"

using namespace psxmem;

namespace {

// Hands out guest-visible memory by moving a used count forward through two host arrays; nothing
// here gives a block back. The two allocators turn the offset into a guest address, with 0 for
// failure, and the resolver uses the same count to decide which DMA addresses stay in the second
// region.
uint32_t region_alloc(uint8_t* region, uint32_t& used, uint32_t length, uint32_t alignment)
{
    if (length == 0 || alignment > 4096) return UINT32_MAX;
    if (alignment == 0) alignment = 1;
    if (alignment & (alignment - 1)) return UINT32_MAX;
    // With used 5 and alignment 16 this gives (5 + 15) & ~15 = 16; 64-bit sums cannot wrap past
    // the limit test.
    const uint64_t offset = (static_cast<uint64_t>(used) + alignment - 1) & ~static_cast<uint64_t>(alignment - 1);
    if (offset > PSX_MOD_REGION_BYTES || offset + length > PSX_MOD_REGION_BYTES) return UINT32_MAX;
    std::memset(region + offset, 0, length);
    used = static_cast<uint32_t>(offset + length);
    return static_cast<uint32_t>(offset);
}

}  // namespace

extern "C" {

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment)
{
    uint32_t off = region_alloc(mod_memory, mod_memory_used, length, alignment);
    return off == UINT32_MAX ? 0 : (0x9F000000u | off);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment)
{
    uint32_t off = region_alloc(mod_gpu_dma_memory, mod_gpu_dma_memory_used, length, alignment);
    return off == UINT32_MAX ? 0 : (0x80F00000u + off);
}

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address)
{
    // Addresses beyond the used part fold back into the 2 MiB of RAM.
    const uint32_t x = address & 0xFFFFFCu;
    if (x >= 0xF00000u && x - 0xF00000u + 4 <= mod_gpu_dma_memory_used) return x;
    return address & 0x1FFFFCu;
}

}
