/* GPU side of the demo: registers written as a program does it, the ordering table cleared by
 * DMA channel 6 and walked into GP0 by channel 2 in linked-list mode. */
#include "demo_gpu.h"

#define REG(a) (*(volatile u32*)(a))
#define GP0 REG(0x1F801810)
#define GP1 REG(0x1F801814)
#define GPUSTAT REG(0x1F801814)
#define D2_MADR REG(0x1F8010A0)
#define D2_BCR REG(0x1F8010A4)
#define D2_CHCR REG(0x1F8010A8)
#define D6_MADR REG(0x1F8010E0)
#define D6_BCR REG(0x1F8010E4)
#define D6_CHCR REG(0x1F8010E8)
#define DPCR REG(0x1F8010F0)

#define DMA_BUSY 0x01000000u
#define STAT_CMD_READY (1u << 26)
#define STAT_IDLE_BITS ((1u << 26) | (1u << 28))
#define END_OF_LIST 0x00FFFFFFu

static u32 s_ot[2][OT_LEN];
static u32 s_packets[2][PACKET_WORDS];
static u32 s_used;
static int s_buffer;

static void wait_gpu_idle(void) {
    while (D2_CHCR & DMA_BUSY) {}
    while ((GPUSTAT & STAT_IDLE_BITS) != STAT_IDLE_BITS) {}
}

static void gp0(u32 w) {
    while (!(GPUSTAT & STAT_CMD_READY)) {}
    GP0 = w;
}

void gpu_setup(void) {
    DPCR |= 0x08000800u; /* channels 2 (GPU) and 6 (ordering-table clear) */
    GP1 = 0x00000000u;   /* reset */
    GP1 = 0x03000001u;   /* display off while set up */
    GP1 = 0x08000001u;   /* 320 x 240, 15-bit, NTSC, not interlaced */
    GP1 = 0x06C60260u;   /* horizontal display range 0x260..0xC60 */
    GP1 = 0x07040010u;   /* vertical display range 16..256 */
    GP1 = 0x05000000u;   /* display start (0, 0) */
    GP1 = 0x04000002u;   /* DMA: CPU to GP0 */
    gp0(0xE1000000u | (1u << 9) | (1u << 10)); /* dither, drawing to the displayed area allowed */
    gp0(0xE2000000u);                          /* no texture window */
    gp0(0xE6000000u);                          /* no mask bit */
    /* Both buffers black before the display comes on. */
    for (int b = 0; b < 2; ++b) {
        gp0(0x02000000u);
        gp0(xy(0, BUFFER_Y(b)));
        gp0(xy(SCREEN_W, SCREEN_H));
    }
    wait_gpu_idle();
    GP1 = 0x03000000u; /* display on */
}

void gpu_begin(int b) {
    s_buffer = b;
    s_used = 0;
    D6_MADR = (u32)&s_ot[b][OT_LEN - 1];
    D6_BCR = OT_LEN;
    D6_CHCR = 0x11000002u; /* start, trigger, addresses going down */
    while (D6_CHCR & DMA_BUSY) {}
}

u32* gpu_prim(u32 z, u32 n) {
    if (s_used + n + 1 > PACKET_WORDS) return 0;
    if ((int)z < 0) z = 0;
    if (z >= OT_LEN) z = OT_LEN - 1;
    u32* p = &s_packets[s_buffer][s_used];
    s_used += n + 1;
    u32* slot = &s_ot[s_buffer][z];
    p[0] = (n << 24) | (*slot & END_OF_LIST);
    *slot = (u32)p & END_OF_LIST;
    return p + 1;
}

void gpu_draw(void) {
    const int y0 = BUFFER_Y(s_buffer);
    wait_gpu_idle();
    gp0(0xE3000000u | ((u32)y0 << 10));                                  /* area top left */
    gp0(0xE4000000u | (u32)(SCREEN_W - 1) | ((u32)(y0 + SCREEN_H - 1) << 10)); /* bottom right */
    gp0(0xE5000000u | ((u32)y0 << 11));                                  /* drawing offset */
    D2_MADR = (u32)&s_ot[s_buffer][OT_LEN - 1];
    D2_BCR = 0;
    D2_CHCR = 0x01000401u; /* start, linked list, from RAM */
    wait_gpu_idle();
}

void gpu_show(int b) { GP1 = 0x05000000u | ((u32)BUFFER_Y(b) << 10); }

void gpu_upload(int x, int y, int w, int h, const u16* data) {
    wait_gpu_idle();
    gp0(0x01000000u); /* the texture cache forgets what the upload replaces */
    gp0(0xA0000000u);
    gp0(xy(x, y));
    gp0(xy(w, h));
    const u32 words = ((u32)w * (u32)h + 1u) / 2u;
    for (u32 i = 0; i < words; ++i) GP0 = (u32)data[2 * i] | ((u32)data[2 * i + 1] << 16);
    wait_gpu_idle();
}
