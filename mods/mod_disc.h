/* Disc patch hook of the mod runtime: the disc image reader's C interface calls it on every
 * sector it hands to the CD-ROM controller. */
#ifndef PSX_MODS_MOD_DISC_H
#define PSX_MODS_MOD_DISC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Applies the committed plan's disc writes that fall inside sector lba, in place. raw is 0 for
 * a buffer of the 2048 user-data bytes, non-zero for a whole 2352-byte sector. */
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, void* buffer, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
