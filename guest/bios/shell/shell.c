/* Open BIOS shell: entered by the kernel at 0x80030000 before the boot, it shows the banner
 * and leaves its boot choice in the response word (1 the program embedded in the ROM,
 * 2 the disc); the kernel then boots. */
#include "openbios_layout.h"

static void kputs(const char* s) {
    register const char* a0 __asm__("$4") = s;
    register unsigned t1 __asm__("$9") = 0x3F;
    __asm__ volatile("jalr %2\n\tnop"
                     : "+r"(a0), "+r"(t1)
                     : "r"(0xB0u)
                     : "$2", "$3", "$5", "$6", "$7", "$8", "$10", "$11", "$12", "$13", "$14",
                       "$15", "$24", "$25", "$31", "memory");
}

__attribute__((section(".text.start"))) void shell_main(void) {
    const volatile unsigned* box = (const volatile unsigned*)(0xBFC00000u + OB_EMBED_ROM_OFFSET);
    const unsigned choice = box[0] == OB_EMBED_MAGIC ? 1u : 2u;
    kputs(choice == 1 ? "shell: booting the embedded program\n" : "shell: booting the disc\n");
    *(volatile unsigned*)OB_SHELL_RESPONSE = choice;
}
