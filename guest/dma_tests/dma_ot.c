/* Ordering table end to end: channel 6 clears the table, primitives are linked into its
 * slots, channel 2 walks it into GP0 while the CPU polls. The host reads `results`,
 * `ot_after_clear` and VRAM afterwards. */
#include "psx_guest.h"

#define REG(a) (*(volatile u32*)(a))
#define I_STAT REG(0x1F801070)
#define D2_MADR REG(0x1F8010A0)
#define D2_BCR REG(0x1F8010A4)
#define D2_CHCR REG(0x1F8010A8)
#define D6_MADR REG(0x1F8010E0)
#define D6_BCR REG(0x1F8010E4)
#define D6_CHCR REG(0x1F8010E8)
#define DPCR REG(0x1F8010F0)
#define DICR REG(0x1F8010F4)
#define T2_COUNT REG(0x1F801120)
#define T2_MODE REG(0x1F801124)

#define OT_LEN 8
#define BUSY 0x01000000u

/* One packet: the list header, then a one-pixel CPU-to-VRAM upload. */
struct prim {
    u32 tag;
    u32 cmd, xy, wh, pixel;
};

u32 ot[OT_LEN];
u32 ot_after_clear[OT_LEN];
struct prim prims[5];
volatile u32 results[16];

static void set_upload(struct prim* p, int x, int y, u32 pixel) {
    p->cmd = 0xA0000000u;
    p->xy = ((u32)y << 16) | (u32)x;
    p->wh = (1u << 16) | 1u;
    p->pixel = pixel;
}

static void add_prim(int slot, struct prim* p) {
    p->tag = (4u << 24) | (ot[slot] & 0xFFFFFFu);
    ot[slot] = (u32)p & 0xFFFFFFu;
}

static u32 walk(u32 wait_for_irq, u32* polls) {
    u32 n = 0, t0, t1;
    D2_MADR = (u32)&ot[OT_LEN - 1];
    D2_BCR = 0;
    T2_MODE = 0; /* system clock, free running, counter reset */
    t0 = T2_COUNT;
    D2_CHCR = BUSY | 0x401; /* linked list, from RAM */
    if (wait_for_irq) {
        while (!(I_STAT & 8)) n++;
    } else {
        while (D2_CHCR & BUSY) n++;
    }
    t1 = T2_COUNT;
    *polls = n;
    return (t1 - t0) & 0xFFFF;
}

int main(void) {
    int i;
    u32 polls;
    DPCR |= 0x08000800u;   /* channels 2 and 6 */
    DICR = 0x00840000u;    /* master enable, flag enable of channel 2 */

    D6_MADR = (u32)&ot[OT_LEN - 1];
    D6_BCR = OT_LEN;
    D6_CHCR = 0x11000002u; /* start, trigger, going down */
    while (D6_CHCR & BUSY) {
    }
    for (i = 0; i < OT_LEN; i++) ot_after_clear[i] = ot[i];

    /* Slots are walked from the highest index down; within a slot the last packet added
     * comes first. */
    set_upload(&prims[0], 0, 0, 0x1111);
    set_upload(&prims[1], 0, 0, 0x2222);
    set_upload(&prims[2], 1, 0, 0x3333);
    set_upload(&prims[3], 1, 0, 0x4444);
    set_upload(&prims[4], 2, 0, 0x5555);
    add_prim(5, &prims[0]);
    add_prim(2, &prims[1]);
    add_prim(3, &prims[2]);
    add_prim(3, &prims[3]);
    add_prim(7, &prims[4]);

    I_STAT = 0;
    results[0] = I_STAT;
    results[1] = walk(1, &polls);
    results[2] = polls;
    results[3] = I_STAT;
    results[4] = DICR;
    results[5] = D2_MADR;
    results[6] = D2_CHCR;

    /* Again with the channel's flag enable off: the walk completes, nothing is raised. */
    DICR = 0x04800000u; /* acknowledge the flag of channel 2, keep the master enable */
    I_STAT = 0;
    results[7] = walk(0, &polls);
    results[8] = I_STAT;
    results[9] = DICR;
    results[10] = 0x600D;
    return 0;
}
