/* Guest program for the packer tests: code, read-only data, initialised data and a .bss
 * larger than the image padding, so that every part of the image layout is exercised. */
#include "psx_guest.h"

const u32 psx_exe_rodata_words[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
u32 psx_exe_data_words[3] = {0xCAFEF00Du, 0x0BADBEEFu, 0x12345678u};
u8 psx_exe_bss_bytes[40000];
static volatile u32 psx_exe_static_word = 5; /* file-local symbols belong in the map too */

int main(void) {
    u32 sum = psx_exe_static_word - 5;
    for (u32 i = 0; i < 4; ++i) sum += psx_exe_rodata_words[i] ^ psx_exe_data_words[i % 3];
    for (u32 i = 0; i < sizeof psx_exe_bss_bytes; ++i) sum += psx_exe_bss_bytes[i];
    psx_exe_bss_bytes[0] = (u8)sum;
    tty_puts("packed\n");
    return (int)(sum & 0x7F);
}
