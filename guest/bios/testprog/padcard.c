/* Pad-and-card test program: reads both pads through the kernel's pad buffers and PAD_dr,
 * probes both cards, then keeps a file on card 1 through "bu00:" (create, write, read back,
 * seek, list, erase), reads a file on card 2 and formats it, and prints every result. Its
 * image covers 0x80040000-0x80044000 with a patterned array (padcard_cover.S), as a game's
 * does, and it checks at the end that the array is intact. Before that, it runs timer 1 by
 * its event class (0xF2000001) through the counter services and waits for its event. */
#include <stdint.h>

/* Drives the timer, pad and card services in a fixed order and prints each stage's outcome. Events
   are opened without a callback and polled with TestEvent, through handles kept in statics that
   main fills before card_event is used. The pad stage ends its buffer polling before PAD_init2 and
   PAD_dr are tried, and the card stage builds on files that its own earlier steps created. The
   cover array is checked last, so damage done by any earlier stage shows up. */
int k_printf(const char* fmt, ...);
int EnterCriticalSection(void);
void ExitCriticalSection(void);
uint32_t OpenEvent(uint32_t cls, uint32_t spec, uint32_t mode, uint32_t func);
int EnableEvent(uint32_t ev);
int TestEvent(uint32_t ev);
int CloseEvent(uint32_t ev);
int InitTimer(uint32_t t, uint32_t reload, uint32_t flags);
uint32_t GetTimer(uint32_t t);
int EnableTimerIrq(uint32_t t);
int DisableTimerIrq(uint32_t t);
int RestartTimer(uint32_t t);

int InitPAD2(uint8_t* b1, int n1, uint8_t* b2, int n2);
int StartPAD2(void);
int StopPAD2(void);
int PAD_init2(uint32_t type, uint32_t* dest);
uint32_t PAD_dr(void);
int ChangeClearPAD(int flag);
int InitCARD2(int pad_enable);
int StartCARD2(void);
int StopCARD2(void);
int card_info(int port);
int card_write(int port, int sector, void* buf);
int card_read(int port, int sector, void* buf);
int new_card(void);
int card_status(int slot);
int card_wait(int slot);
int bu_init(void);
int f_open(const char* name, uint32_t mode);
int f_lseek(int fd, int off, int whence);
int f_read(int fd, void* buf, int n);
int f_write(int fd, void* buf, int n);
int f_close(int fd);
int f_format(const char* dev);
int f_erase(const char* name);

/* The directory calls fill this 40-byte record by offset, so the order and sizes of the fields
   must stay as they are. */
typedef struct DirEntry {
    char name[20];
    uint32_t attr, size;
    struct DirEntry* next;
    uint32_t head;
    char system[4];
} DirEntry;
DirEntry* firstfile(const char* pattern, DirEntry* de);
DirEntry* nextfile(DirEntry* de);

extern const uint32_t padcard_cover[], padcard_cover_end[];

static uint8_t s_pad1[0x22], s_pad2[0x22];
static uint8_t s_data[256], s_back[256], s_frame[128];
/* Volatile because the kernel stores pad data here through the pointer given to PAD_init2, while
   main polls it. */
static volatile uint32_t s_dr;
static uint32_t ev_done, ev_err, ev_new, ev_bu_done, ev_bu_err;

/* Timer 1 named by its event class: set up on the system clock with an interrupt at the
 * target, counted, restarted, and its counter event waited for. */
static void timer_by_class(void) {
    const uint32_t t1 = 0xF2000001u;
    /* Interrupts stay off until the event is enabled and the timer is set up, so the first
       interrupt cannot arrive before there is an event to receive it. */
    EnterCriticalSection();
    const uint32_t ev = OpenEvent(t1, 2, 0x2000, 0);
    EnableEvent(ev);
    const int init = InitTimer(t1, 0xC000, 0x1001);
    const int irq = EnableTimerIrq(t1);
    ExitCriticalSection();
    int counts = 0;
    /* The poll is bounded, so a counter that stays at 0 prints "counts 0" instead of hanging the
       program. */
    for (int i = 0; i < 200000 && !counts; ++i) counts = GetTimer(t1) != 0;
    const int restart = RestartTimer(t1);
    int fired = 0;
    for (int i = 0; i < 20000000 && !fired; ++i) fired = TestEvent(ev);
    EnterCriticalSection();
    DisableTimerIrq(t1);
    CloseEvent(ev);
    ExitCriticalSection();
    k_printf("timer init %d irq %d counts %d restart %d event %d\n", init, irq, counts, restart, fired);
}

/* Byte 1 turning nonzero is taken as the sign that a buffer was filled; b may be null to wait for
   one pad. The volatile parameters force a fresh read each round, as the arrays themselves are not
   volatile. After 20000000 rounds it gives up silently and the caller prints whatever is there. */
static void wait_filled(volatile uint8_t* a, volatile uint8_t* b) {
    for (int i = 0; i < 20000000 && (a[1] == 0 || (b && b[1] == 0)); ++i) {}
}

/* Which card event came since the last call. */
static const char* card_event(void) {
    /* TestEvent re-arms an event that it reports as fired, and the first hit returns at once. If
       two events fired, the later one in this order stays pending for the next call. */
    if (TestEvent(ev_done)) return "done";
    if (TestEvent(ev_new)) return "new";
    if (TestEvent(ev_err)) return "error";
    return "none";
}

int main(void) {
    timer_by_class();
    EnterCriticalSection();
    ev_done = OpenEvent(0xF0000011u, 0x0004, 0x2000, 0);
    ev_err = OpenEvent(0xF0000011u, 0x8000, 0x2000, 0);
    ev_new = OpenEvent(0xF0000011u, 0x2000, 0x2000, 0);
    ev_bu_done = OpenEvent(0xF4000001u, 0x0004, 0x2000, 0);
    ev_bu_err = OpenEvent(0xF4000001u, 0x8000, 0x2000, 0);
    EnableEvent(ev_done);
    EnableEvent(ev_err);
    EnableEvent(ev_new);
    EnableEvent(ev_bu_done);
    EnableEvent(ev_bu_err);
    InitPAD2(s_pad1, 0x22, s_pad2, 0x22);
    StartPAD2();
    ChangeClearPAD(0);
    ExitCriticalSection();

    wait_filled(s_pad1, s_pad2);
    k_printf("pad1 %02x %02x %02x %02x\n", s_pad1[0], s_pad1[1], s_pad1[2], s_pad1[3]);
    k_printf("pad2 %02x %02x %02x %02x %02x %02x %02x %02x\n", s_pad2[0], s_pad2[1], s_pad2[2], s_pad2[3],
             s_pad2[4], s_pad2[5], s_pad2[6], s_pad2[7]);
    /* The buffer-based polling is stopped first, so that it does not compete with PAD_init2 for
       the same pads. */
    StopPAD2();
    k_printf("pad_init2 %d\n", PAD_init2(0x20000001u, (uint32_t*)&s_dr));
    for (int i = 0; i < 20000000 && s_dr == 0; ++i) {}
    k_printf("pad_init2 dest %08x\n", s_dr);
    /* Cleared so that the second value printed below shows what PAD_dr stored and not the result
       of the earlier wait. */
    s_dr = 0;
    const uint32_t dr = PAD_dr();
    k_printf("pad_dr %08x %08x\n", dr, s_dr);

    InitCARD2(1);
    StartCARD2();
    bu_init();
    /* Port 0x00 is the first card slot and 0x10 the second. card_event polls once without waiting,
       so the printed word depends on the event being delivered by the time card_info returns. */
    card_info(0x00);
    k_printf("info1 %s\n", card_event());
    new_card();
    card_info(0x00);
    k_printf("info1 again %s\n", card_event());
    card_info(0x10);
    k_printf("info2 %s\n", card_event());

    /* Multiplying by the odd number 5 makes all 256 byte values distinct, so misplaced data cannot
       pass the comparison: s_data[0] is 1 and s_data[128] is 129. */
    for (int i = 0; i < 256; ++i) s_data[i] = (uint8_t)(i * 5 + 1);
    /* The upper half of the mode is the file size in 8 KiB blocks, and 0x200 asks for creation.
       The file is closed and reopened with mode 2 before it is written. */
    int fd = f_open("bu00:TESTSAVE", (1u << 16) | 0x200u);
    k_printf("create %d\n", fd >= 16);
    f_close(fd);
    k_printf("create again %d\n", f_open("bu00:TESTSAVE", (1u << 16) | 0x200u));
    fd = f_open("bu00:TESTSAVE", 2);
    /* Card files transfer in whole 128-byte sectors, so 256 bytes are two sectors; the read of 100
       further down tries a length that breaks this rule. */
    k_printf("write %d\n", f_write(fd, s_data, 256));
    f_close(fd);
    fd = f_open("bu00:TESTSAVE", 1);
    int n = f_read(fd, s_back, 256);
    int same = 1;
    for (int i = 0; i < 256; ++i) same &= s_back[i] == s_data[i];
    k_printf("read %d same %d\n", n, same);
    k_printf("seek %d\n", f_lseek(fd, 128, 0));
    n = f_read(fd, s_back, 128);
    same = 1;
    for (int i = 0; i < 128; ++i) same &= s_back[i] == s_data[128 + i];
    k_printf("read %d same %d odd %d\n", n, same, f_read(fd, s_back, 100));
    f_close(fd);
    /* These show whether each event fired at least once during the file calls above, not how
       often. */
    k_printf("bu events %d %d\n", TestEvent(ev_bu_done), TestEvent(ev_bu_err));
    k_printf("missing %d\n", f_open("bu00:MISSING", 1));
    static DirEntry de;
    DirEntry* e = firstfile("bu00:TEST*", &de);
    k_printf("first %s %d\n", e ? e->name : "-", e ? (int)e->size : -1);
    k_printf("next %d\n", nextfile(&de) != 0);

    fd = f_open("bu00:GONE", (2u << 16) | 0x200u);
    f_close(fd);
    e = firstfile("bu00:GO??", &de);
    k_printf("gone %s %d\n", e ? e->name : "-", e ? (int)e->size : -1);
    k_printf("erase %d\n", f_erase("bu00:GONE"));
    k_printf("after erase %d\n", firstfile("bu00:GONE", &de) != 0);

    /* Card 2 has to be listed and OLDSAVE read before the format, which empties the directory. */
    e = firstfile("bu10:*", &de);
    k_printf("card2 %s %d\n", e ? e->name : "-", e ? (int)e->size : -1);
    fd = f_open("bu10:OLDSAVE", 1);
    n = f_read(fd, s_back, 256);
    uint32_t sum = 0;
    for (int i = 0; i < 256; ++i) sum += s_back[i];
    f_close(fd);
    k_printf("old %d sum %d\n", n, (int)sum);
    k_printf("format %d\n", f_format("bu10:"));
    k_printf("after format %d\n", firstfile("bu10:*", &de) != 0);

    card_read(0x00, 0, s_frame);
    k_printf("frame0 %c%c %s status %d %d\n", s_frame[0], s_frame[1], card_event(), card_status(0), card_wait(0x10));
    /* A card has 1024 sectors, 0 to 0x3FF, so 0x400 is the first number out of range. */
    k_printf("bad sector %d\n", card_read(0x00, 0x400, s_frame));
    StopCARD2();

    const uint32_t n_cover = (uint32_t)(padcard_cover_end - padcard_cover);
    uint32_t bad = 0;
    /* Word k must hold 0xA5000000 + k, for example 0xA5000003 at k = 3; bad counts the words that
       differ. */
    for (uint32_t k = 0; k < n_cover; ++k) bad += padcard_cover[k] != 0xA5000000u + k;
    /* The first value is 1 when the array spans the whole window. Without that, a bad count of 0
       would say nothing about the part left uncovered. */
    k_printf("cover %d bad %d\n",
             (uint32_t)padcard_cover <= 0x80040000u && (uint32_t)padcard_cover_end >= 0x80044000u, (int)bad);
    return 0x55;
}
