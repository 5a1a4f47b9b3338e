/* Open BIOS kernel: shared declarations of its C and assembly files. */
#ifndef OPENBIOS_KERNEL_H
#define OPENBIOS_KERNEL_H

#include <stdarg.h>
#include <stdint.h>
#include "openbios_layout.h"

typedef unsigned int size_t;

/* Volatile, so that each access in the source really reaches the device and polling loops read
   afresh. */
#define REG32(a) (*(volatile uint32_t*)(a))
/* Writing 0 to a bit acknowledges that line and writing 1 leaves it alone, so handlers store ~bit
   and need no read first. I_MASK is an ordinary read-write mask. */
#define I_STAT REG32(0xBF801070)
#define I_MASK REG32(0xBF801074)

/* Thread control block, 0xC0 bytes. */
typedef struct Tcb {
    uint32_t status, unused;
    /* Indexed by MIPS register number: r[2] is v0, r[4] and r[5] the first two arguments, r[29]
       sp. */
    uint32_t r[32];
    uint32_t epc, hi, lo, sr, cause;
    uint32_t pad[9];
} Tcb;

typedef struct Evcb {
    /* An event is found by the pair cls and spec; func is used only in EVMODE_CALL. */
    uint32_t cls, status, spec, mode, func, pad[2];
} Evcb;

/* Interrupt-chain element as programs pass it. */
typedef struct ChainElem {
    struct ChainElem* next;
    /* Called after func1, with its result, and only if that is not 0. Either pointer may be null. */
    uint32_t (*func2)(uint32_t);
    uint32_t (*func1)(void);
    uint32_t unused;
} ChainElem;

typedef struct Excb {
    ChainElem* head;
    uint32_t unused;
} Excb;

/* Table of tables at 0x100. */
typedef struct TableOfTables {
    /* The sizes in this table are in bytes, not entries. */
    Excb* excb; uint32_t excb_size;
    /* Points to a cell that holds the current thread's Tcb pointer; storing another Tcb there
       switches threads when the exception returns. */
    Tcb** pcb; uint32_t pcb_size;
    Tcb* tcb; uint32_t tcb_size;
    uint32_t r118, r11c;
    Evcb* evcb; uint32_t evcb_size;
} TableOfTables;
#define TOT ((volatile TableOfTables*)0x80000100)

#define TCB_FREE 0x1000u
#define TCB_USED 0x4000u
/* Opening an event makes it DISABLED, enabling BUSY, delivery in mark mode READY; testing or
   waiting takes READY back to BUSY. */
#define EV_FREE 0u
#define EV_DISABLED 0x1000u
#define EV_BUSY 0x2000u
#define EV_READY 0x4000u
#define EVMODE_CALL 0x1000u
#define EVMODE_MARK 0x2000u

/* asm (kernel_asm.S) */
void exc_entry(void);
void a0_dispatch(void);
void b0_dispatch(void);
void c0_dispatch(void);
void return_from_exception(void) __attribute__((noreturn));
int k_setjmp(uint32_t* buf);
void k_longjmp(uint32_t* buf, int v) __attribute__((noreturn));
int exec_jump(uint32_t* hdr, uint32_t p1, uint32_t p2);
void flush_icache_body(void);
void call_event_handler(uint32_t func);
uint32_t k_syscall(uint32_t code, uint32_t arg);
uint32_t get_sr(void);
/* Table services called through the A0/B0 vectors (a program may have replaced them). */
void tty_putchar(int c);
void call_deliver_event(uint32_t cls, uint32_t spec);
void call_unresolved_exception(void);
void call_system_error(int type, uint32_t code) __attribute__((noreturn));
void set_sr(uint32_t sr);

/* kstring.c */
void* k_memcpy(void* d, const void* s, int n);
void* k_memset(void* d, int c, int n);
int k_strlen(const char* s);
void k_putchar(int c);
void k_puts(const char* s);
int k_printf(const char* fmt, ...);
int k_vprintf(const char* fmt, va_list ap);
void install_string_calls(uint32_t* a);

/* kevents.c */
extern uint32_t k_a_count, k_b_count, k_c_count;
extern uint32_t* k_b_table;
extern uint32_t* k_c_table;
void events_init(uint32_t n_events, uint32_t n_threads);
void install_event_calls(uint32_t* a, uint32_t* b, uint32_t* c);
void exc_dispatch(Tcb* tcb) __attribute__((noreturn));
void deliver_event(uint32_t cls, uint32_t spec);
void flush_cache(void);
void system_error(int type, uint32_t code) __attribute__((noreturn));

/* kcdrom.c */
void cd_init(void);
void cd_boot(uint32_t* hdr);
void install_cd_calls(uint32_t* a, uint32_t* b);

/* kmain.c */
int k_exec(uint32_t* hdr, uint32_t p1, uint32_t p2);
void kernel_boot(void) __attribute__((noreturn));

#endif
