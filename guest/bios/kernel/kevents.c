/* Open BIOS kernel: control blocks, events, threads, root counters, the interrupt-handler
 * chains and the exception dispatch. */
#include "kernel.h"


uint32_t k_a_count, k_b_count, k_c_count;
uint32_t* k_b_table;
uint32_t* k_c_table;

/* Entry counts of the event and thread tables, the bound of each search here. */
static uint32_t s_n_events, s_n_threads;
/* Next free byte of the kernel heap; null until events_init() or sys_init_memory() sets it. */
static uint8_t* s_kheap_next;
static uint32_t s_default_exit[12];
/* Where exc_dispatch() jumps after the chains have run for an interrupt or syscall: s_default_exit
   or a program's own buffer. */
static uint32_t* s_exit_buf;
/* One flag per root counter: nonzero lets rcnt_handler() acknowledge it. */
static uint32_t s_clear_rcnt[4];
static uint32_t s_irq_autoack;
/* Static because the chains link the elements themselves and no copies. Each has a single next
   pointer, so it can stand in one chain at a time. */
static ChainElem s_syscall_elem, s_rcnt_elem, s_default_elem;

/* Offset 0 is the count, 4 the mode, 8 the target. */
#define TIMER(t, off) REG32(0xBF801100u + 0x10u * (t) + (off))

/* Hands out memory by moving s_kheap_next up, in multiples of 4: a request for 5 bytes takes 8.
   Returns 0 and moves nothing if the heap's end would be passed. */
static void* alloc_kernel_memory(uint32_t n) {
    n = (n + 3u) & ~3u;
    uint8_t* p = s_kheap_next;
    if (!p || (uint32_t)(p + n) > OB_KHEAP + OB_KHEAP_BYTES) return 0;
    s_kheap_next = p + n;
    return p;
}

static void free_kernel_memory(void* p) { (void)p; } /* blocks live until the next SetConf */

static Tcb* current_tcb(void) { return *TOT->pcb; }

/* Events */

static Evcb* event_block(uint32_t ev) {
    /* The low half of an event number is its index, so 0xF1000003 means block 3. The upper half is
       not checked. */
    const uint32_t i = ev & 0xFFFFu;
    return i < s_n_events ? &TOT->evcb[i] : 0;
}

void deliver_event(uint32_t cls, uint32_t spec) {
    for (uint32_t i = 0; i < s_n_events; ++i) {
        Evcb* e = &TOT->evcb[i];
        /* Only BUSY events take a delivery. One that is already READY is passed over, so several
           deliveries before a test count as one. */
        if (e->status != EV_BUSY || e->cls != cls || e->spec != spec) continue;
        if (e->mode == EVMODE_MARK) {
            e->status = EV_READY;
        } else if (e->mode == EVMODE_CALL && e->func) {
            /* The status stays BUSY, so the function runs at each delivery. */
            call_event_handler(e->func);
        }
    }
}

/* Takes back deliveries not yet tested; call-mode events have none. */
static void undeliver_event(uint32_t cls, uint32_t spec) {
    for (uint32_t i = 0; i < s_n_events; ++i) {
        Evcb* e = &TOT->evcb[i];
        if (e->status == EV_READY && e->mode == EVMODE_MARK && e->cls == cls && e->spec == spec)
            e->status = EV_BUSY;
    }
}

static uint32_t open_event(uint32_t cls, uint32_t spec, uint32_t mode, uint32_t func) {
    for (uint32_t i = 0; i < s_n_events; ++i) {
        Evcb* e = &TOT->evcb[i];
        if (e->status != EV_FREE) continue;
        e->cls = cls;
        e->spec = spec;
        e->mode = mode;
        e->func = func;
        /* A new event receives nothing until enable_event() makes it BUSY. */
        e->status = EV_DISABLED;
        return 0xF1000000u | i;
    }
    return 0xFFFFFFFFu;
}

static int close_event(uint32_t ev) {
    Evcb* e = event_block(ev);
    if (e) e->status = EV_FREE;
    return 1;
}

static int enable_event(uint32_t ev) {
    Evcb* e = event_block(ev);
    /* Enabling an event that is READY drops the delivery it had noted. */
    if (e && e->status != EV_FREE) e->status = EV_BUSY;
    return 1;
}

static int disable_event(uint32_t ev) {
    Evcb* e = event_block(ev);
    if (e && e->status != EV_FREE) e->status = EV_DISABLED;
    return 1;
}

static int test_event(uint32_t ev) {
    Evcb* e = event_block(ev);
    if (e && e->status == EV_READY) {
        /* Testing consumes the delivery; a second test returns 0 until the next one. */
        e->status = EV_BUSY;
        return 1;
    }
    return 0;
}

static int wait_event(uint32_t ev) {
    /* Volatile because the status changes inside an exception; otherwise the compiler could read
       it once and spin on the old value. */
    volatile Evcb* e = event_block(ev);
    if (!e || e->status == EV_DISABLED || e->status == EV_FREE) return 0;
    /* A call-mode event never becomes ready: waiting on it would hang for good. */
    if (e->mode != EVMODE_MARK) return 0;
    /* Ends only when a handler delivers the event, so interrupts have to be on here. */
    while (e->status != EV_READY) {}
    e->status = EV_BUSY;
    return 1;
}

/* Threads */

static uint32_t open_thread(uint32_t pc, uint32_t sp, uint32_t gp) {
    for (uint32_t i = 0; i < s_n_threads; ++i) {
        Tcb* t = &TOT->tcb[i];
        /* Any status but TCB_USED counts as free, so a closed thread's slot is taken again. */
        if (t->status == TCB_USED) continue;
        k_memset(t, 0, sizeof *t);
        t->status = TCB_USED;
        t->unused = 0x1000;
        t->epc = pc;
        t->r[29] = sp;
        /* The frame pointer starts equal to the stack pointer. */
        t->r[30] = sp;
        t->r[28] = gp;
        /* Entered through RFE: interrupts on at the first instruction, GTE usable. */
        t->sr = 0x40000404u;
        /* The new thread does not run yet; change_thread() with this number starts it. */
        return 0xFF000000u | i;
    }
    return 0xFFFFFFFFu;
}

static int close_thread(uint32_t th) {
    const uint32_t i = th & 0xFFFFu;
    if (i < s_n_threads) TOT->tcb[i].status = TCB_FREE;
    return 1;
}

static int change_thread(uint32_t th) {
    const uint32_t i = th & 0xFFFFu;
    if (i >= s_n_threads || TOT->tcb[i].status != TCB_USED) return 0;
    /* The switch goes through a syscall so that the caller's registers are saved in its TCB. The
       caller sees this return when another thread switches back. */
    return (int)k_syscall(3, (uint32_t)&TOT->tcb[i]);
}

static int get_free_evcb_slot(void) {
    for (uint32_t i = 0; i < s_n_events; ++i)
        if (TOT->evcb[i].status == EV_FREE) return (int)i;
    return -1;
}

static int get_free_tcb_slot(void) {
    for (uint32_t i = 0; i < s_n_threads; ++i)
        if (TOT->tcb[i].status != TCB_USED) return (int)i;
    return -1;
}

/* Root counters: 0-2 the timers, 3 the vblank. The counter services take the counter's
 * number or its event class (0xF2000000 + n). */

static uint32_t counter_no(uint32_t t) { return (t & 0xFFFF0000u) == 0xF2000000u ? (t & 0xFFFFu) : t; }

/* Sets up counters 0 to 2 only. The mode starts at 0x48 and flags add to it: flags 0x1000 gives
   0x158, flags 0x1001 gives 0x58. */
static int init_timer(uint32_t t, uint32_t reload, uint32_t flags) {
    t = counter_no(t);
    if (t > 2) return 0;
    TIMER(t, 4) = 0;
    TIMER(t, 8) = reload & 0xFFFFu;
    uint32_t mode = 0x48u;
    if (flags & 0x10u) mode |= 1u;
    if (!(flags & 1u)) mode |= 0x100u;
    if (flags & 0x1000u) mode |= 0x10u;
    /* Written last, when the target is in place; a mode write restarts the count from 0. */
    TIMER(t, 4) = mode;
    return 1;
}

static uint32_t get_timer(uint32_t t) {
    t = counter_no(t);
    return t > 2 ? 0 : (TIMER(t, 0) & 0xFFFFu);
}

/* Interrupt line of a counter: vblank is bit 0, timers 0 to 2 are bits 4 to 6. */
static uint32_t irq_bit(uint32_t t) { return t == 3 ? 1u : (0x10u << t); }

static int enable_timer_irq(uint32_t t) {
    t = counter_no(t);
    if (t > 3) return 0;
    I_MASK |= irq_bit(t);
    /* The vblank is unmasked like the others, though its result is 0. */
    return t == 3 ? 0 : 1;
}

static int disable_timer_irq(uint32_t t) {
    t = counter_no(t);
    if (t <= 3) I_MASK &= ~irq_bit(t);
    return 1;
}

static int restart_timer(uint32_t t) {
    t = counter_no(t);
    if (t > 2) return 0;
    TIMER(t, 0) = 0;
    return 1;
}

static uint32_t change_clear_rcnt(uint32_t t, uint32_t flag) {
    /* Takes the plain number only; an event class such as 0xF2000003 is out of range here. The old
       flag is returned so that a caller can restore it. */
    if (t > 3) return 0;
    const uint32_t old = s_clear_rcnt[t];
    s_clear_rcnt[t] = flag;
    return old;
}

static void set_irq_auto_ack(uint32_t irq, uint32_t flag) {
    if (irq > 10) return;
    if (flag) s_irq_autoack |= 1u << irq;
    else s_irq_autoack &= ~(1u << irq);
}

/* Interrupt-handler chains */

static int sys_enq_int_rp(uint32_t prio, ChainElem* e) {
    if (prio > 3 || !e) return 0;
    /* New elements go to the front, so within one priority the latest runs first. */
    e->next = TOT->excb[prio].head;
    TOT->excb[prio].head = e;
    return 1;
}

static int sys_deq_int_rp(uint32_t prio, ChainElem* e) {
    if (prio > 3 || !e) return 0;
    /* Walks the links rather than the elements, so the head and a middle element are unlinked the
       same way. */
    for (ChainElem** link = &TOT->excb[prio].head; *link; link = &(*link)->next) {
        if (*link == e) {
            *link = e->next;
            e->next = 0;
            return 1;
        }
    }
    return 0;
}

/* Syscall: 1 enter / 2 leave a critical section, 3 change thread, others deliver an
 * unknown-syscall event. Results go to the saved v0; the return skips the syscall. */
static uint32_t syscall_handler(void) {
    Tcb* t = current_tcb();
    /* Bits 2 to 6 of the cause hold the exception code, 8 for a syscall. Returning 0 passes other
       exceptions on to the next element. */
    if (((t->cause >> 2) & 0x1Fu) != 8) return 0;
    /* Done before a possible switch: t is the calling thread, and it must resume after its syscall
       even if another thread runs first. */
    t->epc += 4;
    const uint32_t code = t->r[4];
    if (code == 1) {
        /* 1 only if interrupts were on before, so the caller knows whether to leave the section
           again. The bits are changed in the saved SR and take effect on return. */
        t->r[2] = (t->sr & 0x404u) == 0x404u;
        t->sr &= ~0x404u;
    } else if (code == 2) {
        t->sr |= 0x404u;
    } else if (code == 3) {
        Tcb* next = (Tcb*)t->r[5];
        t->r[2] = 1;
        /* return_from_exception() then resumes the thread that the cell names; a null argument
           keeps the current one. */
        if (next) *TOT->pcb = next;
    } else if (code != 0) {
        call_deliver_event(0xF0000010u, 0x4000u);
    }
    /* Does not return, so for syscalls neither later chain elements nor s_exit_buf are reached. */
    return_from_exception();
}

/* Kernel root-counter handler: delivers the event of each pending counter and, unless the
 * program took the acknowledgement over with ChangeClearRCnt(t, 0), acknowledges it and ends
 * the pass. */
static uint32_t rcnt_handler(void) {
    /* Vblank first, then timers 2, 1 and 0. */
    static const uint8_t order[4] = {3, 2, 1, 0};
    Tcb* tcb = current_tcb();
    if (((tcb->cause >> 2) & 0x1Fu) != 0) return 0;
    for (int k = 0; k < 4; ++k) {
        const uint32_t t = order[k];
        const uint32_t bit = irq_bit(t);
        /* Counts only if pending and unmasked; the registers are read again on each round. */
        if (!(I_STAT & I_MASK & bit)) continue;
        call_deliver_event(0xF2000000u | t, 2);
        /* After an acknowledgement the pass ends at once; another counter still pending raises a
           new interrupt. With the flag at 0 the line stays pending and the later handlers see it. */
        if (s_clear_rcnt[t]) {
            I_STAT = ~bit;
            return_from_exception();
        }
    }
    return 0;
}

/* Default handler: one event per pending line; acknowledges only the lines set by
 * SetIrqAutoAck. */
static uint32_t default_handler(void) {
    Tcb* tcb = current_tcb();
    if (((tcb->cause >> 2) & 0x1Fu) != 0) return 0;
    const uint32_t pending = I_STAT & I_MASK & 0x7FFu;
    for (uint32_t irq = 0; irq <= 10; ++irq) {
        if (!(pending & (1u << irq))) continue;
        call_deliver_event(0xF0000001u + irq, 0x1000u);
        if (s_irq_autoack & (1u << irq)) I_STAT = ~(1u << irq);
    }
    return 0;
}

static void enqueue_syscall_handler(uint32_t prio) {
    s_syscall_elem.func1 = syscall_handler;
    s_syscall_elem.func2 = 0;
    sys_enq_int_rp(prio, &s_syscall_elem);
}

static void enqueue_timer_and_vblank(uint32_t prio) {
    s_rcnt_elem.func1 = rcnt_handler;
    s_rcnt_elem.func2 = 0;
    sys_enq_int_rp(prio, &s_rcnt_elem);
}

static void init_def_int(uint32_t prio) {
    s_default_elem.func1 = default_handler;
    s_default_elem.func2 = 0;
    sys_enq_int_rp(prio, &s_default_elem);
}

/* Builds a buffer as if k_setjmp() had filled it: slot 0 is the address to continue at, slot 1 the
   stack pointer. A jump to it simply ends the exception. */
static uint32_t* reset_entry_int(void) {
    k_memset(s_default_exit, 0, sizeof s_default_exit);
    s_default_exit[0] = (uint32_t)return_from_exception;
    s_default_exit[1] = OB_EXC_STACK_TOP - 4;
    s_exit_buf = s_default_exit;
    return s_default_exit;
}

/* A null buffer brings the default exit back. */
static void hook_entry_int(uint32_t* buf) { s_exit_buf = buf ? buf : s_default_exit; }

static const char* const k_exc_names[16] = {
    "interrupt", "TLB mod", "TLB load", "TLB store", "address error (load)",
    "address error (store)", "bus error (fetch)", "bus error (data)", "syscall", "break",
    "reserved instruction", "coprocessor unusable", "overflow", "?", "?", "?"};

void exc_dispatch(Tcb* tcb) {
    const uint32_t code = (tcb->cause >> 2) & 0x1Fu;
    /* An interrupt that arrived just as a GTE command issued: the command has run. */
    if (code == 0 && !(tcb->cause & 0x80000000u) &&
        (*(volatile uint32_t*)tcb->epc & 0xFE000000u) == 0x4A000000u)
        tcb->epc += 4;
    /* Priority 0 runs first. A handler may leave by return_from_exception(), in which case the
       rest of this function is skipped. */
    for (uint32_t prio = 0; prio < 4; ++prio) {
        for (ChainElem* e = TOT->excb[prio].head; e; e = e->next) {
            const uint32_t r = e->func1 ? e->func1() : 0;
            if (r && e->func2) e->func2(r);
        }
    }
    /* The usual end of an interrupt; a hooked buffer takes control here with the value 1. All
       other exception codes go on below. */
    if (code == 0 || code == 8) k_longjmp(s_exit_buf, 1);
    call_deliver_event(0xF0000010u, 0x1000u);
    /* A(40h), the unresolved-exception entry: ours reports and stops. A program's own may mend
     * the thread's saved state (the EPC in its TCB) and return, which resumes the thread. */
    call_unresolved_exception();
    return_from_exception();
}

void flush_cache(void) {
    /* Runs the routine through its uncached alias, since code that empties the instruction cache
       must not be fetched from it. */
    void (*fn)(void) = (void (*)(void))((uint32_t)flush_icache_body | 0xA0000000u);
    fn();
}

void system_error(int type, uint32_t code) {
    k_printf("\nopenbios: system error %c %x\n", type, code);
    for (;;) {}
}

static void unresolved_exception(void) {
    const Tcb* t = current_tcb();
    k_printf("\nopenbios: unhandled exception: %s at pc %08x (cause %08x)\n",
             k_exc_names[(t->cause >> 2) & 15u], t->epc, t->cause);
    for (;;) {}
}

static void k_exit(int code) {
    k_printf("\nopenbios: exit(%d)\n", code);
    for (;;) {}
}

static void install_exception_handlers(void) {
    const uint32_t target = (uint32_t)exc_entry;
    volatile uint32_t* v = (volatile uint32_t*)0x80000080u;
    /* Writes a four-instruction jump through k0 at the exception vector. The low half is
       sign-extended when added, so 0x8000 rounds the upper half up: target 0x80018004 loads
       0x80020000 and adds -0x7FFC. */
    v[0] = 0x3C1A0000u | (((target + 0x8000u) >> 16) & 0xFFFFu);
    v[1] = 0x275A0000u | (target & 0xFFFFu);
    v[2] = 0x03400008u;
    v[3] = 0;
}

/* Programs get the live table, so an entry they change is used by later calls. */
static uint32_t* get_b0_table(void) { return k_b_table; }
static uint32_t* get_c0_table(void) { return k_c_table; }

/* Allocates the control blocks for n events and n threads; the boot thread is TCB 0. */
void events_init(uint32_t n_events, uint32_t n_threads) {
    if (n_events < 1) n_events = 1;
    if (n_threads < 1) n_threads = 1;
    /* Restarts the heap, so earlier control blocks are given up and old event and thread numbers
       no longer stand for anything. */
    s_kheap_next = (uint8_t*)OB_KHEAP;
    Excb* excb = alloc_kernel_memory(4 * sizeof(Excb));
    Tcb** pcb = alloc_kernel_memory(4);
    /* Whatever does not fit the heap is cut down rather than overrun it. */
    uint32_t room = OB_KHEAP + OB_KHEAP_BYTES - (uint32_t)s_kheap_next;
    /* Threads get at most half of the remaining space, so some is left for events, which are then
       cut to what remains. */
    if (n_threads * sizeof(Tcb) > room / 2) n_threads = (room / 2) / sizeof(Tcb);
    Tcb* tcb = alloc_kernel_memory(n_threads * sizeof(Tcb));
    room = OB_KHEAP + OB_KHEAP_BYTES - (uint32_t)s_kheap_next;
    if (n_events * sizeof(Evcb) > room) n_events = room / sizeof(Evcb);
    Evcb* evcb = alloc_kernel_memory(n_events * sizeof(Evcb));
    /* Zero means an empty chain, and EV_FREE is 0, so events need no further set-up; threads do,
       as TCB_FREE is not 0. */
    k_memset(excb, 0, 4 * sizeof(Excb));
    k_memset(tcb, 0, (int)(n_threads * sizeof(Tcb)));
    k_memset(evcb, 0, (int)(n_events * sizeof(Evcb)));
    for (uint32_t i = 0; i < n_threads; ++i) tcb[i].status = TCB_FREE;
    tcb[0].status = TCB_USED;
    *pcb = tcb;
    /* Has to precede the enqueue calls below, which find the chains through TOT. */
    TOT->excb = excb;
    TOT->excb_size = 4 * sizeof(Excb);
    TOT->pcb = pcb;
    TOT->pcb_size = 4;
    TOT->tcb = tcb;
    TOT->tcb_size = n_threads * sizeof(Tcb);
    TOT->evcb = evcb;
    TOT->evcb_size = n_events * sizeof(Evcb);
    s_n_events = n_events;
    s_n_threads = n_threads;
    /* By default the kernel acknowledges all four counters itself. */
    for (int t = 0; t < 4; ++t) s_clear_rcnt[t] = 1;
    s_irq_autoack = 0;
    /* Syscalls at priority 0, counters at 1, the default handler last at 3; priority 2 starts out
       empty. */
    enqueue_syscall_handler(0);
    enqueue_timer_and_vblank(1);
    init_def_int(3);
    reset_entry_int();
}

static void set_conf(uint32_t n_events, uint32_t n_threads, uint32_t stack) {
    (void)stack;
    /* Starts over completely: open events, extra threads and chain elements added by programs are
       dropped. */
    events_init(n_events, n_threads);
}

static void get_conf(uint32_t* n_events, uint32_t* n_threads, uint32_t* stack) {
    /* A null pointer means that the caller does not want that value. */
    if (n_events) *n_events = s_n_events;
    if (n_threads) *n_threads = s_n_threads;
    if (stack) *stack = OB_DEFAULT_STACK;
}

static void sys_init_memory(uint32_t addr, uint32_t size) {
    (void)size;
    /* Moves only the start of free space; the limit in alloc_kernel_memory() stays. */
    s_kheap_next = (uint8_t*)addr;
}

#define SET(t, i, f) (t)[i] = (uint32_t)(f)

/* B entries 0x00..0x20 and C entries 0x00..0x0D as data (0 = none). */
static const void* const k_b_calls[] = {
    (const void*)alloc_kernel_memory,
    (const void*)free_kernel_memory,
    (const void*)init_timer,
    (const void*)get_timer,
    (const void*)enable_timer_irq,
    (const void*)disable_timer_irq,
    (const void*)restart_timer,
    (const void*)deliver_event,
    (const void*)open_event,
    (const void*)close_event,
    (const void*)wait_event,
    (const void*)test_event,
    (const void*)enable_event,
    (const void*)disable_event,
    (const void*)open_thread,
    (const void*)close_thread,
    (const void*)change_thread,
    0,
    0,
    0,
    0,
    0,
    0,
    (const void*)return_from_exception,
    (const void*)reset_entry_int,
    (const void*)hook_entry_int,
    0,
    0,
    0,
    0,
    0,
    0,
    (const void*)undeliver_event};
/* The position is the call number, so the zeros hold the places of numbers without a function. */
static const void* const k_c_calls[] = {
    (const void*)enqueue_timer_and_vblank,
    (const void*)enqueue_syscall_handler,
    (const void*)sys_enq_int_rp,
    (const void*)sys_deq_int_rp,
    (const void*)get_free_evcb_slot,
    (const void*)get_free_tcb_slot,
    (const void*)exc_entry,
    (const void*)install_exception_handlers,
    (const void*)sys_init_memory,
    0,
    (const void*)change_clear_rcnt,
    0,
    (const void*)init_def_int,
    (const void*)set_irq_auto_ack};

/* The A entries go into the caller's table, while the B and C tables lie at fixed addresses and
   are wiped here. Installers that add entries to that B table must therefore run later. */
void install_event_calls(uint32_t* a, uint32_t* b, uint32_t* c) {
    k_b_table = (uint32_t*)OB_B_TABLE;
    k_c_table = (uint32_t*)OB_C_TABLE;
    k_b_count = OB_B_COUNT;
    k_c_count = OB_C_COUNT;
    k_memset(k_b_table, 0, (int)(4 * OB_B_COUNT));
    k_memset(k_c_table, 0, (int)(4 * OB_C_COUNT));
    (void)b;
    (void)c;
    SET(a, 0x06, k_exit);
    SET(a, 0x3A, k_exit);
    SET(a, 0x40, unresolved_exception);
    SET(a, 0x44, flush_cache);
    SET(a, 0x45, install_exception_handlers);
    SET(a, 0x9C, set_conf);
    SET(a, 0x9D, get_conf);
    SET(a, 0xA1, system_error);

    uint32_t* B = k_b_table;
    /* Copies 0x21 entries, 0x00 to 0x20; higher B numbers are set one by one. */
    for (uint32_t i = 0; i < sizeof k_b_calls / sizeof k_b_calls[0]; ++i) B[i] = (uint32_t)k_b_calls[i];
    SET(B, 0x38, k_exit);
    SET(B, 0x3D, k_putchar);
    SET(B, 0x3F, k_puts);
    /* With these two calls a program can find the tables and replace entries. */
    SET(B, 0x56, get_c0_table);
    SET(B, 0x57, get_b0_table);

    uint32_t* C = k_c_table;
    for (uint32_t i = 0; i < sizeof k_c_calls / sizeof k_c_calls[0]; ++i) C[i] = (uint32_t)k_c_calls[i];
}

/* Makes the static installer available to the other kernel sources. */
void install_vectors(void) { install_exception_handlers(); }
