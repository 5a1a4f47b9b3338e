/* Uploads a looping sound sample to sound RAM by DMA channel 4, plays it on voice 1 into the
 * reverb, waits twice for the SPU interrupt that a capture-buffer address raises, lets the capture
 * buffer fill twice over and reads voice 1's capture buffer back by DMA. The host reads
 * `results` and `capture` afterwards. */
#include "psx_guest.h"

#define REG16(a) (*(volatile u16*)(a))
#define REG32(a) (*(volatile u32*)(a))
#define I_STAT REG32(0x1F801070)
#define D4_MADR REG32(0x1F8010C0)
#define D4_BCR REG32(0x1F8010C4)
#define D4_CHCR REG32(0x1F8010C8)
#define DPCR REG32(0x1F8010F0)
#define SPU(off) REG16(0x1F801C00 + (off))
#define VOICE(v, off) SPU((v) * 16 + (off))
#define SPUCNT SPU(0x1AA)
#define SPUSTAT SPU(0x1AE)

#define SAMPLE_ADDR 0x1000u
#define CAPTURE_V1 0x800u
#define IRQ_ADDR (CAPTURE_V1 + 0x100u)
#define BUSY 0x01000000u

u32 sample[16]; /* four 16-byte blocks */
u32 capture[256];
volatile u32 results[8];

static void dma4(u32 ram, u32 words, u32 to_spu) {
    D4_MADR = ram;
    D4_BCR = ((words / 16u) << 16) | 16u;
    D4_CHCR = to_spu ? 0x01000201u : 0x01000200u;
    while (D4_CHCR & BUSY) {
    }
}

int main(void) {
    u8* b = (u8*)sample;
    u32 i, n, toggles, last;
    static const u16 reverb[] = {
        0x0033, 0x0025, 0x70F0, 0x4FA8, 0xBCE0, 0x4410, 0xC0F0, 0x9C00, 0x5280, 0x4EC0, 0x03E4,
        0x031B, 0x03A4, 0x02AF, 0x0372, 0x0266, 0x031C, 0x025D, 0x025C, 0x018E, 0x022F, 0x0135,
        0x01D2, 0x00B7, 0x018F, 0x00B5, 0x00B4, 0x0080, 0x004C, 0x0026, 0x6000, 0x6000,
    };

    /* Every block: filter 0, shift 4, all nibbles 3 (samples of 768); block 0 marks the loop
     * start, block 3 ends with repeat. */
    for (i = 0; i < 4; i++) {
        b[16 * i] = 0x04;
        b[16 * i + 1] = i == 0 ? 4 : (i == 3 ? 3 : 0);
        for (n = 2; n < 16; n++) b[16 * i + n] = 0x33;
    }

    SPUCNT = 0;
    SPUCNT = 0x8000;
    SPU(0x180) = 0x3FFF; /* main volume */
    SPU(0x182) = 0x3FFF;
    DPCR |= 0x00080000u; /* channel 4 on */
    SPU(0x1A6) = SAMPLE_ADDR / 8;
    dma4((u32)sample, 16, 1);

    /* Reverb: output volume, work area at 0x78000, the room's registers from 0x1C0 on. */
    SPU(0x184) = 0x3000;
    SPU(0x186) = 0x3000;
    SPU(0x1A2) = 0xF000;
    for (i = 0; i < sizeof reverb / sizeof reverb[0]; i++) SPU(0x1C0 + 2 * i) = reverb[i];

    VOICE(1, 0x0) = 0x3FFF;
    VOICE(1, 0x2) = 0x3FFF;
    VOICE(1, 0x4) = 0x1000;
    VOICE(1, 0x6) = SAMPLE_ADDR / 8;
    VOICE(1, 0x8) = 0x00FF;
    VOICE(1, 0xA) = 0x1FC0;
    SPU(0x198) = 1u << 1; /* voice 1 into the reverb */
    SPU(0x1A4) = IRQ_ADDR / 8;
    SPUCNT = 0x8000 | 0x80 | 0x40;
    SPU(0x188) = 1u << 1; /* key on */

    for (n = 0; n < 2000000u && !(I_STAT & 0x200u); n++) {
    }
    results[0] = (I_STAT & 0x200u) ? 1u : 0u;
    results[1] = SPUSTAT;
    results[2] = n;
    I_STAT = ~0x200u;
    SPUCNT = 0x8000 | 0x80; /* acknowledge */
    results[3] = SPUSTAT;

    /* Armed again at another capture address: now the mixing runs at every 768-cycle
     * boundary until the capture position reaches it. */
    SPU(0x1A4) = (CAPTURE_V1 + 0x300u) / 8;
    SPUCNT = 0x8000 | 0x80 | 0x40;
    for (n = 0; n < 4000000u && !(I_STAT & 0x200u); n++) {
    }
    results[6] = (I_STAT & 0x200u) ? 1u : 0u;
    I_STAT = ~0x200u;
    SPUCNT = 0x8000 | 0x80;

    /* Two more passes over the capture buffers: SPUSTAT bit 11 flips every half. */
    last = SPUSTAT & 0x800u;
    for (toggles = 0, n = 0; toggles < 5 && n < 4000000u; n++) {
        const u32 now = SPUSTAT & 0x800u;
        if (now != last) toggles++;
        last = now;
    }
    results[4] = toggles;

    SPU(0x1A6) = CAPTURE_V1 / 8;
    dma4((u32)capture, 256, 0);
    results[5] = 0x600Du;
    return 0;
}
