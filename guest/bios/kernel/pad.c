/* Pad services: InitPAD2/StartPAD2/StopPAD2, PAD_init2/PAD_dr, ChangeClearPAD, and the
 * pad-card interrupt handler that reads both pads into the program's buffers at every
 * VBLANK. The first function here is the services' entry: the kernel calls it once at boot
 * to put the pad, card and "bu" entries into its call tables. */
#include "padcard.h"

extern uint8_t __svc_bss_start[], __svc_bss_end[];

typedef struct ChainElem {
    struct ChainElem* next;
    uint32_t (*func2)(uint32_t);
    uint32_t (*func1)(void);
    uint32_t unused;
} ChainElem;

static ChainElem s_elem;
static int s_elem_queued;
static int s_pad_on;
static uint32_t s_clear_pad;
static uint8_t* s_buf[2];
static uint32_t s_size[2];
static uint8_t s_own_buf[2][0x22];
static uint32_t* s_dr_dest;

static uint32_t pad_buttons(void);
static void store_dr(uint32_t v);

__attribute__((section(".text.svc_entry"))) void svc_install(uint32_t* a, uint32_t* b) {
    svc_memset(__svc_bss_start, 0, (uint32_t)(__svc_bss_end - __svc_bss_start));
    pad_install(a, b);
    card_install(a, b);
    bu_install(a, b);
}

/* One pad: 01 42, then the 0x5A byte and the data the ID announces (two bytes per
 * halfword in its low nibble). Status 0 and the answer, or 0xFF when nothing answered. */
static void read_pad(int port, uint8_t* buf, uint32_t size) {
    uint8_t answer[0x22];
    uint32_t n = 0;
    uint8_t r;
    sio_begin(port);
    int ack = sio_xchg(0x01, &r);
    if (ack) {
        ack = sio_xchg(0x42, &answer[1]);
        uint32_t want = 2u * (answer[1] & 0x0Fu);
        if (want == 0) want = 32;
        if (ack) ack = sio_xchg(0x00, &r);
        while (ack && n < want && n < sizeof answer - 2) ack = sio_xchg(0x00, &answer[2 + n++]);
    }
    sio_end();
    answer[0] = n ? 0x00 : 0xFF;
    if (!n) answer[1] = 0;
    for (uint32_t i = 0; i < size && i < sizeof answer; ++i) buf[i] = i < 2 + n ? answer[i] : 0;
}

/* Runs at every exception, ahead of the kernel's VBLANK handler: an IRQ7 nobody asked for
 * is acknowledged; at a VBLANK the pads are read (unless a card transfer holds the port) and,
 * with ChangeClearPAD(1), the VBLANK is acknowledged and the pass ends. */
static uint32_t pad_card_handler(void) {
    const uint32_t* tcb = *(uint32_t* const*)0x80000108u;
    tcb = *(uint32_t* const*)tcb;
    if (((tcb[0x98 / 4] >> 2) & 0x1Fu) != 0) return 0;
    if (IRQ_STAT & IRQ_MASK & 0x80u) {
        IRQ_STAT = ~0x80u;
        if (!g_card_busy) SIO_CTRL = (uint16_t)(SIO_CTRL | 0x10u);
    }
    if (!(IRQ_STAT & IRQ_MASK & 1u)) return 0;
    if (!g_card_busy) {
        if (s_pad_on)
            for (int p = 0; p < 2; ++p)
                if (s_buf[p]) read_pad(p, s_buf[p], s_size[p]);
        if (s_pad_on && s_dr_dest) store_dr(pad_buttons());
    }
    if (s_clear_pad) {
        IRQ_STAT = ~1u;
        svc_return_from_exception();
    }
    return 0;
}

void pad_card_handler_start(void) {
    if (s_elem_queued) return;
    s_elem.func1 = pad_card_handler;
    s_elem.func2 = 0;
    svc_enq_int(1, &s_elem);
    s_elem_queued = 1;
    IRQ_MASK |= 1u;
}

void pad_card_handler_stop(void) {
    if (!s_elem_queued) return;
    svc_deq_int(1, &s_elem);
    s_elem_queued = 0;
}

static int init_pad2(uint8_t* b1, uint32_t n1, uint8_t* b2, uint32_t n2) {
    s_dr_dest = 0;
    s_buf[0] = b1;
    s_size[0] = b1 ? n1 : 0;
    s_buf[1] = b2;
    s_size[1] = b2 ? n2 : 0;
    if (b1) svc_memset(b1, 0, n1);
    if (b2) svc_memset(b2, 0, n2);
    return 1;
}

static int start_pad2(void) {
    s_pad_on = 1;
    pad_card_handler_start();
    return 1;
}

/* Stops the pads and the cards with them. */
static int stop_pad2(void) {
    s_pad_on = 0;
    pad_card_handler_stop();
    return 1;
}

static int pad_init2(uint32_t type, uint32_t* dest) {
    if ((type & 0xFFFFFFF0u) != 0x20000000u) return 0;
    init_pad2(s_own_buf[0], 0x22, s_own_buf[1], 0x22);
    s_dr_dest = dest;
    start_pad2();
    return 2;
}

/* Both pads' buttons (still active low), each byte-swapped: port 1 in the low half, port 2
 * in the high half; a pad that did not answer reads 0xFFFF. */
static uint32_t pad_buttons(void) {
    uint32_t v = 0;
    for (int p = 0; p < 2; ++p) {
        const uint8_t* b = s_own_buf[p];
        const uint32_t half = b[0] == 0 ? ((uint32_t)b[2] << 8) | b[3] : 0xFFFFu;
        v |= half << (16 * p);
    }
    return v;
}

/* PAD_init2's destination gets the buttons after every VBLANK read and at each PAD_dr. */
static void store_dr(uint32_t v) {
    if (s_dr_dest) *s_dr_dest = v;
}

static uint32_t pad_dr(void) {
    const uint32_t v = pad_buttons();
    store_dr(v);
    return v;
}

static uint32_t change_clear_pad(uint32_t flag) {
    const uint32_t old = s_clear_pad;
    s_clear_pad = flag;
    return old;
}

void pad_install(uint32_t* a, uint32_t* b) {
    (void)a;
    SET(b, 0x12, init_pad2);
    SET(b, 0x13, start_pad2);
    SET(b, 0x14, stop_pad2);
    SET(b, 0x15, pad_init2);
    SET(b, 0x16, pad_dr);
    SET(b, 0x5B, change_clear_pad);
}
