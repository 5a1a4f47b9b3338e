/* 64-bit FNV-1a shared by the mod runtime and the GPU's packet guards. Plain C. */
#ifndef PSX_MODS_FNV1A_H
#define PSX_MODS_FNV1A_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_FNV1A64_START 0x14650fb0739d0383ull
#define PSX_FNV1A64_PRIME 0x100000001b3ull

/* Continues a hash over len bytes (per byte: XOR, then multiply). */
static inline uint64_t psx_fnv1a64_update(uint64_t h, const void* data, size_t len)
{
    const uint8_t* p = (const uint8_t*)data;
    for (size_t i = 0; i < len; ++i) {
        h ^= p[i];
        h *= PSX_FNV1A64_PRIME;
    }
    return h;
}

/* Hash of len bytes from the start value. */
uint64_t psx_fnv1a64(const void* data, size_t len);

#ifdef __cplusplus
}
#endif

#endif
