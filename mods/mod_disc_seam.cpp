// Until mod plans exist there is never a committed plan with disc patches: sectors pass unchanged.
#include "mods/mod_disc.h"

extern "C" void mod_runtime_patch_disc_sector(uint32_t lba, int raw, void* buffer, uint32_t length) {
    (void)lba;
    (void)raw;
    (void)buffer;
    (void)length;
}
