// Boot options for a disc through our own BIOS image and its compiled translation (programs that
// include this link openbios_compiled).
#ifndef PSX_TESTS_SUPPORT_OPEN_BIOS_BOOT_H
#define PSX_TESTS_SUPPORT_OPEN_BIOS_BOOT_H

#include "support/boot_harness.h"

extern "C" const PsxBiosBackend OpenBIOS_psx_backend;

inline BootHarnessOptions open_bios_boot_options(const char* disc_path)
{
    BootHarnessOptions o;
    o.bios_path = PSX_BINARY_DIR "/host/bios/openbios.bin";
    o.backend = &OpenBIOS_psx_backend;
    o.disc_path = disc_path;
    return o;
}

#endif
