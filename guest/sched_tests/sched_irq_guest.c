/* Interrupts and guest threads under the scheduler.
 * Mode word (written by the host before the run) at SCHED_MODE_ADDR:
 *   0: VBLANK handler, busy checksum loop with interrupts on and off
 *   1: VBLANK handler, idle poll loop waiting for each VBLANK
 *   2: two threads switching through ChangeThread
 *   3: a chain of SCHED_CHAIN threads, each switching to the next
 *   4: code copied into RAM by memcpy, and code the host placed as a DMA
 *      would (its address at SCHED_DMA_FN_ADDR), each called once
 *   5: interrupts whose cause is made in straight-line code: a pending line
 *      unmasked, a software interrupt raised, a timer armed, a DMA started
 *   6: VBLANK handler, each VBLANK awaited by a one-block loop that counts a
 *      register down (the idle skip moves such a counter on by the spins it
 *      skips); returns the count of spins */
#include "psx_guest.h"

#define SCHED_MODE_ADDR 0x80009100u
#define SCHED_CHAIN 40
#define SCHED_DMA_FN_ADDR 0x80009104u
#define VBLANKS 5

volatile u32 irq_count;
extern void irq_handler(void);
extern void change_thread(u32 tcb);

static void write_reg(u32 addr, u32 v) { *(volatile u32*)addr = v; }

static void install_stub(void) {
    u32 h = (u32)irq_handler;
    volatile u32* stub = (volatile u32*)0x80000080u;
    u32 lo = h & 0xFFFFu;
    u32 hi = (h >> 16) + ((lo & 0x8000u) ? 1u : 0u);
    stub[0] = 0x3C1A0000u | hi;          /* lui k0, hi */
    stub[1] = 0x275A0000u | lo;          /* addiu k0, k0, lo */
    stub[2] = 0x03400008u;               /* jr k0 */
    stub[3] = 0;                         /* nop */
}

static void set_sr(u32 v) { __asm__ volatile("mtc0 %0, $12\n\tnop" ::"r"(v)); }

static u32 checksum_work(u32 rounds) {
    u32 a = 0x12345678u, b = 0x9ABCDEF0u, c = 0;
    for (u32 i = 0; i < rounds; ++i) {
        a = a * 1664525u + 1013904223u;
        b ^= a >> 7;
        c += (a ^ b) + i;
    }
    return c ^ a ^ b;
}

static int irq_busy(void) {
    install_stub();
    u32 quiet = checksum_work(200000);
    write_reg(0x1F801070u, 0);
    write_reg(0x1F801074u, 1);
    set_sr(0x401);
    u32 loud = 0;
    while (irq_count < VBLANKS) loud = checksum_work(200000) == quiet ? loud + 1 : 0xDEAD0000u;
    set_sr(0);
    tty_puts("busy ");
    tty_print_udec(irq_count);
    tty_puts(" ");
    tty_print_hex(loud, 8);
    tty_puts("\n");
    return loud >= 1 && loud < 0xDEAD0000u ? (int)irq_count : -1;
}

static int irq_idle(void) {
    install_stub();
    write_reg(0x1F801070u, 0);
    write_reg(0x1F801074u, 1);
    set_sr(0x401);
    u32 spins = 0;
    while (irq_count < VBLANKS) {
        u32 seen = irq_count;
        while (irq_count == seen) {
        }
        ++spins;
    }
    set_sr(0);
    return (int)(irq_count * 100u + spins);
}

static int irq_countdown(void) {
    install_stub();
    write_reg(0x1F801070u, 0);
    write_reg(0x1F801074u, 1);
    set_sr(0x401);
    u32 n = 0x40000000u;
    while (irq_count < VBLANKS) {
        u32 seen = irq_count;
        __asm__ volatile(".set push\n\t.set noreorder\n"
                         "1:\tlw $t0, 0(%1)\n\t"
                         "nop\n\t"
                         "beq $t0, %2, 1b\n\t"
                         "addiu %0, %0, -1\n\t"
                         ".set pop"
                         : "+r"(n)
                         : "r"(&irq_count), "r"(seen)
                         : "t0", "memory");
    }
    set_sr(0);
    return (int)(0x40000000u - n);
}

/* Kernel words the scheduler reads: 0x108 -> word holding the current TCB,
 * 0x110 TCB array base, 0x114 its size. */
#define TCB_WORDS 48
static u32 tcbs[SCHED_CHAIN + 1][TCB_WORDS];
static u32 current_tcb;
static u32 stacks[SCHED_CHAIN + 1][256];
static char order[512];
static u32 order_n;

static void note(char ch) {
    if (order_n < sizeof order - 1) order[order_n++] = ch;
}

static u32 tcb_addr(int i) { return (u32)&tcbs[i][0]; }

static void setup_kernel_words(int count) {
    *(volatile u32*)0x80000108u = (u32)&current_tcb;
    *(volatile u32*)0x80000110u = tcb_addr(0);
    *(volatile u32*)0x80000114u = (u32)count * 192u;
    for (int i = 0; i < count; ++i) tcbs[i][0] = 0x1000u;
    tcbs[0][0] = 0x4000u;
    current_tcb = tcb_addr(0);
}

static void make_thread(int i, void (*fn)(void)) {
    tcbs[i][0] = 0x4000u;
    tcbs[i][0x88 / 4] = (u32)fn;
    tcbs[i][(0x0C + 4 * 28) / 4] = (u32)&stacks[i][248]; /* sp */
    tcbs[i][(0x0C + 4 * 30) / 4] = 0;                    /* ra */
    tcbs[i][0x94 / 4] = 0;
}

static void worker(void) {
    for (char ch = 'a';; ++ch) {
        note(ch);
        change_thread(tcb_addr(0));
    }
}

static int two_threads(void) {
    setup_kernel_words(2);
    make_thread(1, worker);
    for (char ch = 'A'; ch < 'F'; ++ch) {
        note(ch);
        change_thread(tcb_addr(1));
    }
    order[order_n] = 0;
    tty_puts(order);
    tty_puts("\n");
    return (int)order_n;
}

static volatile int chain_next;

static void chain_link(void) {
    for (;;) {
        int me = chain_next;
        note((char)('0' + me % 10));
        chain_next = me + 1;
        change_thread(tcb_addr(me + 1 <= SCHED_CHAIN ? me + 1 : 0));
    }
}

static int thread_chain(void) {
    setup_kernel_words(SCHED_CHAIN + 1);
    for (int i = 1; i <= SCHED_CHAIN; ++i) make_thread(i, chain_link);
    chain_next = 1;
    change_thread(tcb_addr(1));
    order[order_n] = 0;
    tty_puts(order);
    tty_puts("\n");
    return (int)order_n;
}

static void set_cause(u32 v) { __asm__ volatile("mtc0 %0, $13\n\tnop" ::"r"(v)); }

#define LATE_SPIN_LIMIT 200000u

/* Spins until the handler has run once more; the spins it took (the limit when it never ran). */
static u32 wait_irq(u32 seen) {
    u32 n = 0;
    while (irq_count == seen && n < LATE_SPIN_LIMIT) ++n;
    return n;
}

static u32 ot_buf[16];

static int late_irqs(void) {
    install_stub();
    write_reg(0x1F801074u, 0);
    write_reg(0x1F801070u, 0);
    set_sr(0x401);
    u32 got = 0;
    /* VBLANK pending under the mask; the unmask lets it in. */
    while (!(*(volatile u32*)0x1F801070u & 1u)) {
    }
    u32 seen = irq_count;
    write_reg(0x1F801074u, 1u);
    got += wait_irq(seen) < LATE_SPIN_LIMIT;
    write_reg(0x1F801074u, 0);
    /* Software interrupt 0, enabled and then raised. */
    seen = irq_count;
    set_sr(0x501);
    set_cause(0x100);
    got += wait_irq(seen) < LATE_SPIN_LIMIT;
    set_sr(0x401);
    /* Root counter 2 at its target, from the system clock, once. */
    seen = irq_count;
    write_reg(0x1F801074u, 1u << 6);
    write_reg(0x1F801128u, 300u);
    write_reg(0x1F801124u, 0x0018u);
    write_reg(0x1F801120u, 0);
    got += wait_irq(seen) < LATE_SPIN_LIMIT;
    write_reg(0x1F801124u, 0);
    /* Channel 6 clears a table and flags its end. */
    seen = irq_count;
    write_reg(0x1F801074u, 1u << 3);
    write_reg(0x1F8010F0u, *(volatile u32*)0x1F8010F0u | 0x08000000u);
    write_reg(0x1F8010F4u, 0x00C00000u);
    write_reg(0x1F8010E0u, (u32)&ot_buf[15]);
    write_reg(0x1F8010E4u, 16u);
    write_reg(0x1F8010E8u, 0x11000002u);
    got += wait_irq(seen) < LATE_SPIN_LIMIT;
    write_reg(0x1F8010F4u, 0x7F000000u);
    write_reg(0x1F801074u, 0);
    set_sr(0);
    return (int)(got * 100u + irq_count);
}

/* addiu v0, a0, 7 ; jr ra ; nop */
static const u32 leaf_words[3] = {0x24820007u, 0x03E00008u, 0};
static u32 code_buf[4];

static int copied_code(void) {
    memcpy(code_buf, leaf_words, sizeof leaf_words);
    u32 (*copied)(u32) = (u32 (*)(u32))(void*)code_buf;
    u32 r1 = copied(5);
    u32 (*placed)(u32) = (u32 (*)(u32))(*(volatile u32*)SCHED_DMA_FN_ADDR);
    u32 r2 = placed ? placed(30) : 0;
    return (int)(r1 * 100u + r2);
}

int main(void) {
    switch (*(volatile u32*)SCHED_MODE_ADDR) {
    case 0: return irq_busy();
    case 1: return irq_idle();
    case 2: return two_threads();
    case 3: return thread_chain();
    case 4: return copied_code();
    case 5: return late_irqs();
    case 6: return irq_countdown();
    default: return -2;
    }
}
