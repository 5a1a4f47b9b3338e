/*
 * Hashes one whole buffer; zero length returns the start value unchanged.
 */
#include "mods/fnv1a.h"

extern "C" uint64_t psx_fnv1a64(const void* data, size_t len)
{
    return psx_fnv1a64_update(PSX_FNV1A64_START, data, len);
}
