/* Reads `args[1]` sectors from LBA `args[0]` with Setloc/ReadN at double speed, taking each
 * sector by DMA channel 3 into `buffer`, then pauses. The host fills `args` before the run and
 * reads `results` and `buffer` afterwards. */
#include "psx_guest.h"

#define REG8(a) (*(volatile u8*)(a))
#define REG32(a) (*(volatile u32*)(a))
#define CD_INDEX REG8(0x1F801800)
#define CD_CMD REG8(0x1F801801)
#define CD_PARAM REG8(0x1F801802)
#define CD_REQ REG8(0x1F801803)
#define D3_MADR REG32(0x1F8010B0)
#define D3_BCR REG32(0x1F8010B4)
#define D3_CHCR REG32(0x1F8010B8)
#define DPCR REG32(0x1F8010F0)

#define MAX_SECTORS 8

volatile u32 args[4] = {0xFFFFFFFFu, 0, 0, 0}; /* lba, sectors (.data: not cleared by crt0) */
volatile u32 results[8];
u8 buffer[MAX_SECTORS * 2048];

static u32 wait_irq(void)
{
    u32 f, n = 0;
    do {
        CD_INDEX = 1;
        f = CD_REQ & 7;
        n++;
    } while (f == 0 && n < 2000000u);
    return f;
}

static void ack(void)
{
    CD_INDEX = 1;
    CD_REQ = 0x1F;
    CD_INDEX = 0;
}

static u32 bcd(u32 n) { return ((n / 10) << 4) | (n % 10); }

static u32 command(u32 cmd, const u8* params, u32 count)
{
    u32 i, f;
    CD_INDEX = 0;
    for (i = 0; i < count; i++) CD_PARAM = params[i];
    CD_CMD = (u8)cmd;
    f = wait_irq();
    ack();
    return f;
}

int main(void)
{
    u32 lba = args[0], sectors = args[1], i, errors = 0, a;
    u8 p[3];
    if (sectors > MAX_SECTORS) sectors = MAX_SECTORS;
    DPCR |= 0x8000u; /* channel 3 on */

    p[0] = 0x80;
    if (command(0x0E, p, 1) != 3) errors++; /* Setmode: double speed, 2048-byte sectors */
    a = lba + 150;
    p[0] = (u8)bcd(a / 4500);
    p[1] = (u8)bcd((a % 4500) / 75);
    p[2] = (u8)bcd(a % 75);
    if (command(0x02, p, 3) != 3) errors++; /* Setloc */
    if (command(0x06, p, 0) != 3) errors++; /* ReadN */

    for (i = 0; i < sectors; i++) {
        if (wait_irq() != 1) errors++;
        ack();
        CD_REQ = 0x80; /* BFRD: the sector into the data FIFO */
        D3_MADR = (u32)&buffer[i * 2048];
        D3_BCR = (1u << 16) | 512u;
        D3_CHCR = 0x11000000u; /* start, to RAM */
        while (D3_CHCR & 0x01000000u) {
        }
        CD_REQ = 0x00;
        results[2]++;
    }

    if (command(0x09, p, 0) != 3) errors++; /* Pause */
    if (wait_irq() != 2) errors++;
    ack();
    results[0] = errors;
    results[1] = 0x600Du;
    return 0;
}
