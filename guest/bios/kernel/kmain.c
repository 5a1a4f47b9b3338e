/* Open BIOS kernel: set-up, the shell call and the boot of the program. */
#include "kernel.h"

void install_vectors(void);

static uint32_t s_boot_hdr[15];

static void write_stub(uint32_t at, uint32_t target) {
    volatile uint32_t* v = (volatile uint32_t*)at;
    v[0] = 0x3C080000u | (((target + 0x8000u) >> 16) & 0xFFFFu); /* lui t0, hi */
    v[1] = 0x25080000u | (target & 0xFFFFu);                     /* addiu t0, t0, lo */
    v[2] = 0x01000008u;                                          /* jr t0 */
    v[3] = 0;
}

static void init_a0_b0_c0_vectors(void) {
    write_stub(0x800000A0u, (uint32_t)a0_dispatch);
    write_stub(0x800000B0u, (uint32_t)b0_dispatch);
    write_stub(0x800000C0u, (uint32_t)c0_dispatch);
}

/* Exec(hdr, p1, p2): zero-fills the program's bss, then enters it. */
int k_exec(uint32_t* hdr, uint32_t p1, uint32_t p2) {
    const uint32_t b_addr = hdr[6], b_size = hdr[7];
    for (uint32_t a = b_addr & ~3u; b_size && a < b_addr + b_size; a += 4) *(volatile uint32_t*)a = 0;
    return exec_jump(hdr, p1, p2);
}

static int ram_range_ok(uint32_t addr, uint32_t size) {
    const uint32_t p = addr & 0x1FFFFFFFu;
    /* The program may not land on the kernel's first 64 KB. */
    return (addr >> 29) != 5 && (addr >> 29) != 3 && p >= 0x10000u && p < 0x200000u &&
           size <= 0x200000u - p;
}

/* The PS-X EXE embedded in the ROM, checked before a byte of it is used. Returns 1 when it
 * was loaded into RAM and hdr filled. */
static int load_embedded(uint32_t* hdr) {
    const volatile uint32_t* box = (const volatile uint32_t*)(0xBFC00000u + OB_EMBED_ROM_OFFSET);
    if (box[0] != OB_EMBED_MAGIC) return 0;
    const uint32_t file_size = box[1];
    const uint8_t* file = (const uint8_t*)(box + 4);
    if (file_size < 0x800 || file_size > OB_EMBED_MAX) return -1;
    static const char id[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
    for (int i = 0; i < 8; ++i)
        if (file[i] != (uint8_t)id[i]) return -1;
    for (int i = 0; i < 15; ++i) {
        const uint8_t* w = file + 0x10 + 4 * i;
        hdr[i] = w[0] | (w[1] << 8) | (w[2] << 16) | ((uint32_t)w[3] << 24);
    }
    const uint32_t t_addr = hdr[2], t_size = hdr[3];
    if (t_size > file_size - 0x800 || !ram_range_ok(t_addr, t_size) || (hdr[0] & 3u)) return -1;
    if (hdr[7] && !ram_range_ok(hdr[6], hdr[7])) return -1;
    k_memcpy((void*)t_addr, file + 0x800, (int)t_size);
    return 1;
}

void kernel_boot(void) {
    /* Interrupts stay off until the program turns them on. */
    set_sr(0);
    I_MASK = 0;
    I_STAT = 0;
    k_memset((void*)OB_KERNEL_BSS, 0, (int)(OB_KERNEL_BSS_END - OB_KERNEL_BSS));

    /* Kernel words in low RAM, the A table at 0x200 and the call vectors. */
    volatile uint32_t* low = (volatile uint32_t*)0x80000000u;
    low[0x60 / 4] = 2;
    low[0x64 / 4] = 0;
    low[0x68 / 4] = 0xFF;
    uint32_t* a = (uint32_t*)0x80000200u;
    k_memset(a, 0, 0x300);
    k_a_count = 0xC0;
    install_string_calls(a);
    install_event_calls(a, 0, 0);
    a[0x43] = (uint32_t)k_exec;
    install_cd_calls(a, k_b_table);
    ((void (*)(uint32_t*, uint32_t*))OB_SVC_ROM)(a, k_b_table); /* pad, card and "bu" calls */
    cd_init();
    k_memset((void*)0x80000100u, 0, 0x58);
    k_memset((void*)0x80000180u, 0, 0x80);
    events_init(OB_DEFAULT_EVENTS, OB_DEFAULT_TCBS);
    init_a0_b0_c0_vectors();
    install_vectors();
    flush_cache();

    k_puts("openbios\n");
    /* The shell (banner and boot choice) returns to us; booting stays here so that a host
     * that skips the shell still gets the program started. */
    *(volatile uint32_t*)OB_SHELL_RESPONSE = 0;
    ((void (*)(void))OB_SHELL_RAM)();

    uint32_t* hdr = s_boot_hdr;
    const int got = load_embedded(hdr);
    if (got < 0) {
        k_puts("openbios: embedded program refused\n");
        call_system_error('B', 0x38C);
    }
    if (got > 0) {
        flush_cache();
        hdr[8] = OB_DEFAULT_STACK; /* the boot stack replaces the header's */
        hdr[9] = 0;
    } else {
        cd_boot(hdr);
    }
    set_sr(0x40000401u);
    k_exec(hdr, 1, 0);
    call_system_error('B', 0x38C);
}
