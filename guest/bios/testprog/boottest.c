/* Boot test program, started by the open BIOS from the ROM: prints through the kernel's
 * printf, counts VBLANK events through a call-mode event handler and root-counter 2
 * interrupts through its own handler-chain element, switches between two threads, exits. */
#include <stdint.h>

/* Works in one straight pass from main: library calls, then the interrupt test, then the thread
   test, printing results along the way. The two interrupt handlers do no printing; they raise
   volatile counters that main polls in a busy loop. In the thread part main and thread B hand
   control to each other through ChangeTh. */
int k_printf(const char* fmt, ...);
int k_strlen(const char* s);
int k_strcmp(const char* a, const char* b);
void FlushCache(void);
void InitHeap(void* addr, unsigned size);
void* malloc(unsigned n);
int rand(void);
void srand(unsigned seed);
int InitTimer(unsigned t, unsigned reload, unsigned flags);
int EnableTimerIrq(unsigned t);
int DisableTimerIrq(unsigned t);
unsigned OpenEvent(unsigned cls, unsigned spec, unsigned mode, void (*fn)(void));
int CloseEvent(unsigned ev);
int TestEvent(unsigned ev);
int EnableEvent(unsigned ev);
int DisableEvent(unsigned ev);
unsigned OpenTh(void (*pc)(void), unsigned sp, unsigned gp);
int CloseTh(unsigned th);
int ChangeTh(unsigned th);
void k_puts(const char* s);
int SysEnqIntRP(unsigned prio, void* elem);
int SysDeqIntRP(unsigned prio, void* elem);
unsigned ChangeClearRCnt(unsigned t, unsigned flag);
int EnterCriticalSection(void);
void ExitCriticalSection(void);

#define I_STAT (*(volatile uint32_t*)0x1F801070)

static volatile int s_vblanks;
static volatile int s_timer_irqs;
static unsigned s_thread_b;
static volatile int s_b_runs;
static uint32_t s_b_stack[512];

struct Elem {
    struct Elem* next;
    unsigned (*func2)(unsigned);
    unsigned (*func1)(void);
    unsigned unused;
};
static struct Elem s_timer_elem;

static void on_vblank(void) { ++s_vblanks; }

/* Root counter 2's line is ours: acknowledged here, the kernel's handler never sees it. */
static unsigned on_timer(void) {
    if (I_STAT & 0x40u) {
        /* Writing 0 to an I_STAT bit acknowledges it and writing 1 leaves it alone, so ~0x40
           clears bit 6 and keeps the other pending interrupts. */
        I_STAT = ~0x40u;
        ++s_timer_irqs;
    }
    /* With 0 returned the kernel does not call func2, which is null in this element. */
    return 0;
}

static void thread_b(void) {
    for (;;) {
        ++s_b_runs;
        k_printf("thread B: run %d\n", s_b_runs);
        /* Thread B has to yield here and stay in the loop, since it was started without a caller
           to return to. */
        ChangeTh(0xFF000000u);
    }
}

int main(void) {
    k_printf("boottest: hello %s %d %x|%5d|%-4d|%04X|%c|%%\n", "kernel", -42, 0xBEEFu, 7, 3, 0x2Au, 'Z');
    k_printf("strlen=%d strcmp=%d\n", k_strlen("openbios"), k_strcmp("abc", "abd") < 0);
    srand(1);
    const int r1 = rand(), r2 = rand();
    k_printf("rand %d %d\n", r1, r2);
    InitHeap((void*)0x80100000u, 0x10000);
    char* p = malloc(16);
    char* q = malloc(16);
    k_printf("malloc %s\n", (p && q && q >= p + 16) ? "ok" : "bad");

    EnterCriticalSection();
    const unsigned ev = OpenEvent(0xF2000003u, 2, 0x1000, on_vblank);
    EnableEvent(ev);
    s_timer_elem.func1 = on_timer;
    SysEnqIntRP(1, &s_timer_elem);
    InitTimer(2, 0x8000, 0x1000);
    EnableTimerIrq(2);
    EnableTimerIrq(3);
    ExitCriticalSection();
    k_printf("event %x\n", ev);

    while (s_vblanks < 3 || s_timer_irqs < 3) {}

    EnterCriticalSection();
    /* The interrupt sources are masked before on_timer is unlinked, because on_timer is what
       acknowledges counter 2. */
    DisableTimerIrq(2);
    DisableTimerIrq(3);
    SysDeqIntRP(1, &s_timer_elem);
    DisableEvent(ev);
    CloseEvent(ev);
    ExitCriticalSection();
    k_printf("vblank events >= 3, timer irqs >= 3\n");

    /* Index 508 leaves 16 bytes above sp, the home area for four argument registers that the o32
       convention lets a callee write. */
    s_thread_b = OpenTh(thread_b, (unsigned)&s_b_stack[508], 0);
    k_printf("thread %x\n", s_thread_b);
    for (int i = 0; i < 2; ++i) {
        /* ChangeTh comes back when B switches to the main thread, so the two rounds print 1 and
           then 2 for B's runs. */
        const int v = ChangeTh(s_thread_b);
        k_printf("main: back %d, B ran %d\n", v, s_b_runs);
    }
    CloseTh(s_thread_b);
    k_puts("boottest: done\n");
    return 7;
}
