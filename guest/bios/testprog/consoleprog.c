/* Console-program test, linked at 0x80038000 so that all of its code lies above the game text
 * window: prints the printf cases of printf_cases.h, replaces putchar in the B table and sees
 * the kernel's printf and puts go through it, then installs its own unresolved-exception
 * function in the A table, takes a load and a store address error and resumes through it, and
 * ends with a long report. */
#include <stdint.h>

#include "printf_cases.h"

int k_printf(const char* fmt, ...);
void k_puts(const char* s);
uint32_t* GetB0Table(void);
void ReturnFromException(void);
unsigned OpenEvent(unsigned cls, unsigned spec, unsigned mode, void (*fn)(void));
int EnableEvent(unsigned ev);
int TestEvent(unsigned ev);
int CloseEvent(unsigned ev);

#define A_TABLE ((volatile uint32_t*)0x80000200)
#define TCB_EPC (0x88 / 4)
#define TCB_CAUSE (0x98 / 4)

static void (*s_kernel_putchar)(int);
static volatile int s_hooked_chars;

static void counting_putchar(int c) {
    ++s_hooked_chars;
    s_kernel_putchar(c);
}

static volatile uint32_t s_calls, s_code, s_epc, s_badvaddr;

/* Entered from the kernel's exception handler for an exception nobody took: notes what the
 * saved state says, steps the thread past the faulting instruction and resumes it. */
static void on_unresolved(void) {
    uint32_t* tcb = *(uint32_t**)*(volatile uint32_t*)0x80000108;
    uint32_t badvaddr;
    __asm__ volatile("mfc0 %0, $8" : "=r"(badvaddr));
    ++s_calls;
    s_code = (tcb[TCB_CAUSE] >> 2) & 0x1Fu;
    s_epc = tcb[TCB_EPC];
    s_badvaddr = badvaddr;
    tcb[TCB_EPC] += 4;
    ReturnFromException();
}

/* A word load from addr; *pc = the load's address. The register keeps its old value when the
 * load faults and is skipped. */
static uint32_t load_word_at(uint32_t addr, uint32_t* pc) {
    uint32_t v = 0x5A5A5A5Au, at;
    __asm__ volatile(".set push\n\t.set noreorder\n\t"
                     "la %1, 1f\n"
                     "1:\tlw %0, 0(%2)\n\t"
                     "nop\n\t"
                     ".set pop"
                     : "+r"(v), "=&r"(at)
                     : "r"(addr)
                     : "memory");
    *pc = at;
    return v;
}

static uint32_t store_word_at(uint32_t addr) {
    uint32_t at;
    __asm__ volatile(".set push\n\t.set noreorder\n\t"
                     "la %0, 1f\n"
                     "1:\tsw $zero, 0(%1)\n\t"
                     "nop\n\t"
                     ".set pop"
                     : "=&r"(at)
                     : "r"(addr)
                     : "memory");
    return at;
}

int main(void) {
    int n;
#define ONE_ARG(fmt, v) n = k_printf(fmt, v), k_printf(" n=%d\n", n);
#define TWO_ARGS(fmt, a, b) n = k_printf(fmt, a, b), k_printf(" n=%d\n", n);
#define CONSOLE(fmt, v, want) ONE_ARG(fmt, v)
    OB_PRINTF_INT_CASES(ONE_ARG)
    OB_PRINTF_STAR_CASES(TWO_ARGS)
    OB_PRINTF_STR_CASES(ONE_ARG)
    OB_PRINTF_CONSOLE_CASES(CONSOLE)

    volatile uint32_t* b = GetB0Table();
    s_kernel_putchar = (void (*)(int))b[0x3D];
    b[0x3D] = (uint32_t)counting_putchar;
    k_printf("hooked %s\n", "tty");
    k_puts("puts\n");
    b[0x3D] = (uint32_t)s_kernel_putchar;
    k_printf("putchar saw %d\n", s_hooked_chars);

    const unsigned ev = OpenEvent(0xF0000010u, 0x1000u, 0x2000u, 0);
    EnableEvent(ev);
    const uint32_t old = A_TABLE[0x40];
    A_TABLE[0x40] = (uint32_t)on_unresolved;
    uint32_t pc;
    const uint32_t v = load_word_at(0x80100002u, &pc);
    k_printf("load: calls %d code %d %s badvaddr %08x value %08x event %d\n", s_calls, s_code,
             s_epc == pc ? "epc at the load" : "epc elsewhere", s_badvaddr, v, TestEvent(ev));
    pc = store_word_at(0x80100001u);
    k_printf("store: calls %d code %d %s badvaddr %08x event %d\n", s_calls, s_code,
             s_epc == pc ? "epc at the store" : "epc elsewhere", s_badvaddr, TestEvent(ev));
    A_TABLE[0x40] = old;
    CloseEvent(ev);

    /* A report longer than 4 KiB: the kernel's TTY ring keeps all of it. */
    for (int i = 0; i < OB_LONG_REPORT_LINES; ++i) k_printf(OB_LONG_REPORT_LINE, i);
    return 5;
}
