/* The pad and the memory card in port 1, both spoken to byte by byte through SIO0 (the
 * controller port), polled. */
#include "demo_devices.h"
#include "demo_gpu.h"

#if DEMO_WITH_PADS || DEMO_WITH_CARD

#define R16(a) (*(volatile u16*)(a))
#define JOY_DATA (*(volatile u8*)0x1F801040)
#define JOY_STAT (*(volatile u32*)0x1F801044)
#define JOY_MODE R16(0x1F801048)
#define JOY_CTRL R16(0x1F80104A)
#define JOY_BAUD R16(0x1F80104E)

#define STAT_TX_READY 0x0001u
#define STAT_RX_READY 0x0002u
#define STAT_ACK 0x0080u
/* Polling limits: a byte takes about 1100 cycles at the pad's rate and a device acknowledges
 * within a few thousand; without a device the acknowledge never comes. */
#define SPIN_BYTE 2000u
#define SPIN_ACK 400u

static void port_select(void) {
    JOY_MODE = 0x000Du; /* 8 bits, baud factor 1 */
    JOY_BAUD = 0x0088u;
    JOY_CTRL = 0x1003u; /* TX on, port 1 selected, acknowledge interrupt on */
    for (volatile u32 n = 0; n < 200u; ++n) {}
}

static void port_release(void) { JOY_CTRL = 0x0000u; }

/* Sends one byte and returns the byte received with it; *acked says whether the device pulled
 * its acknowledge line afterwards (it does after every byte but the last of a command). */
static u8 exchange(u8 out, int* acked) {
    for (u32 n = 0; !(JOY_STAT & STAT_TX_READY) && n < SPIN_BYTE; ++n) {}
    JOY_DATA = out;
    for (u32 n = 0; !(JOY_STAT & STAT_RX_READY) && n < SPIN_BYTE; ++n) {}
    const u8 in = JOY_DATA;
    for (u32 n = 0; !(JOY_STAT & STAT_ACK) && n < SPIN_ACK; ++n) {}
    *acked = (JOY_STAT & STAT_ACK) != 0;
    JOY_CTRL = (u16)(JOY_CTRL | 0x0010u); /* acknowledge */
    return in;
}

#if DEMO_WITH_PADS
u32 pad_read(void) {
    int ack = 0;
    port_select();
    exchange(0x01, &ack); /* the pad's address */
    u8 id = ack ? exchange(0x42, &ack) : 0;
    u8 lo = 0xFF, hi = 0xFF;
    if (ack && (exchange(0x00, &ack) == 0x5A) && ack) {
        lo = exchange(0x00, &ack);
        if (ack) hi = exchange(0x00, &ack);
    }
    port_release();
    if ((id & 0xF0u) != 0x40u && (id & 0xF0u) != 0x70u) return 0; /* no digital or analog pad */
    return ~((u32)hi << 8 | lo) & 0xFFFFu;
}

/* While cross is held: a white 16x16 square at (296, 8), over the sky, drawn last. */
void pad_draw_marker(u32 buttons) {
    if (!(buttons & PAD_CROSS)) return;
    u32* p = gpu_prim(0, 3);
    if (!p) return;
    p[0] = 0x60FFFFFFu; /* flat rectangle of any size */
    p[1] = xy(296, 8);
    p[2] = xy(16, 16);
}
#endif

#if DEMO_WITH_CARD
#define FRAME_BYTES 128u
#define BLOCK_FRAMES 64u
#define SAVE_NAME "BASLUS-99001DEMO"

/* One 128-byte frame of the card: read ('R') or write ('W'). 0 on success. */
static int card_frame(u32 frame, u8* data, int write) {
    int ack = 0;
    port_select();
    exchange(0x81, &ack); /* the card's address */
    if (!ack) {
        port_release();
        return 1;
    }
    exchange(write ? 'W' : 'R', &ack);
    exchange(0x00, &ack); /* card id 1 */
    exchange(0x00, &ack); /* card id 2 */
    const u8 msb = (u8)(frame >> 8), lsb = (u8)frame;
    u8 sum = msb ^ lsb;
    int bad = 0;
    if (write) {
        exchange(msb, &ack);
        exchange(lsb, &ack);
        for (u32 i = 0; i < FRAME_BYTES; ++i) {
            exchange(data[i], &ack);
            sum ^= data[i];
        }
        exchange(sum, &ack);
        exchange(0x00, &ack); /* 0x5C */
        exchange(0x00, &ack); /* 0x5D */
        bad = exchange(0x00, &ack) != 'G';
    } else {
        exchange(msb, &ack);
        exchange(lsb, &ack);
        exchange(0x00, &ack); /* 0x5C */
        exchange(0x00, &ack); /* 0x5D */
        const u8 got_msb = exchange(0x00, &ack), got_lsb = exchange(0x00, &ack);
        for (u32 i = 0; i < FRAME_BYTES; ++i) data[i] = exchange(0x00, &ack);
        u8 check = got_msb ^ got_lsb;
        for (u32 i = 0; i < FRAME_BYTES; ++i) check ^= data[i];
        bad = exchange(0x00, &ack) != check || exchange(0x00, &ack) != 'G' || got_msb != msb || got_lsb != lsb;
    }
    port_release();
    return bad;
}

static u8 xor_check(const u8* f) {
    u8 x = 0;
    for (u32 i = 0; i < FRAME_BYTES - 1u; ++i) x ^= f[i];
    return x;
}

/* Our save's block (1-15) on the card in port 1, found through its directory frames; with
 * free_ok, the first free block when there is none. 0 when there is neither, -1 when the card
 * does not answer or is not formatted. */
static int find_block(int free_ok, u8* f) {
    if (card_frame(0, f, 0)) {
        k_printf("demo: memory card: no card in port 1\n");
        return -1;
    }
    if (f[0] != 'M' || f[1] != 'C') {
        k_printf("demo: memory card: not formatted\n");
        return -1;
    }
    u32 free_slot = 0;
    for (u32 d = 1; d <= 15u; ++d) {
        if (card_frame(d, f, 0)) return -1;
        if (f[0] == 0x51 && memcmp(&f[10], SAVE_NAME, sizeof SAVE_NAME) == 0) return (int)d;
        if (!free_slot && (f[0] & 0xF0u) == 0xA0u) free_slot = d;
    }
    return free_ok ? (int)free_slot : 0;
}

int card_load(DemoSave* save) {
    static u8 f[FRAME_BYTES];
    const int slot = find_block(0, f);
    if (slot < 0) return 1;
    if (slot == 0 || card_frame((u32)slot * BLOCK_FRAMES + 2u, f, 0) || memcmp(f, "DEMOSAVE", 8) != 0) {
        k_printf("demo: memory card: no save yet\n");
        return 1;
    }
    memcpy(&save->runs, &f[8], 4);
    memcpy(&save->frame, &f[12], 4);
    k_printf("demo: memory card: save of run %d at frame %d\n", (int)save->runs, (int)save->frame);
    return 0;
}

/* The save file: one block. Frame 0 the title header ("SC", one icon frame, one block), frame 1
 * the icon, frame 2 our data; then the block's directory frame marks it in use. */
int card_save(const DemoSave* save) {
    static u8 f[FRAME_BYTES];
    const int found = find_block(1, f);
    if (found < 0) return 1;
    if (found == 0) {
        k_printf("demo: memory card: full\n");
        return 1;
    }
    const u32 slot = (u32)found, base = slot * BLOCK_FRAMES;
    memset(f, 0, sizeof f);
    f[0] = 'S';
    f[1] = 'C';
    f[2] = 0x11; /* one icon frame, shown still */
    f[3] = 1;    /* blocks */
    memcpy(&f[4], "PSXVARNOK DEMO", 14);
    for (u32 i = 0; i < 16u; ++i) ((u16*)&f[0x60])[i] = (u16)(i ? 0x7C00u | (i << 5) : 0);
    if (card_frame(base, f, 1)) return 1;
    for (u32 i = 0; i < FRAME_BYTES; ++i) f[i] = (u8)(0x11u * (1u + ((i / 8u) & 7u))); /* stripes */
    if (card_frame(base + 1u, f, 1)) return 1;
    memset(f, 0, sizeof f);
    memcpy(f, "DEMOSAVE", 8);
    memcpy(&f[8], &save->runs, 4);
    memcpy(&f[12], &save->frame, 4);
    if (card_frame(base + 2u, f, 1)) return 1;
    memset(f, 0, sizeof f);
    f[0] = 0x51; /* in use, first block of its file */
    f[5] = 0x20; /* size 0x2000 bytes */
    f[8] = 0xFF; /* no next block */
    f[9] = 0xFF;
    memcpy(&f[10], SAVE_NAME, sizeof SAVE_NAME);
    f[FRAME_BYTES - 1u] = xor_check(f);
    if (card_frame(slot, f, 1)) return 1;
    k_printf("demo: memory card: run %d saved at frame %d, block %d\n", (int)save->runs, (int)save->frame,
             (int)slot);
    return 0;
}
#endif

#endif
