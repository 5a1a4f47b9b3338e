/* Kernel calls of the boot test program: t1 = function number, then the A/B/C vector. */
    .set noreorder
    .text
#define KCALL(name, vec, num) \
    .globl name; .ent name; name: li $t0, vec; jr $t0; li $t1, num; .end name

KCALL(k_printf, 0xA0, 0x3F)
KCALL(k_strlen, 0xA0, 0x1B)
KCALL(k_strcmp, 0xA0, 0x17)
KCALL(FlushCache, 0xA0, 0x44)
KCALL(InitHeap, 0xA0, 0x39)
KCALL(malloc, 0xA0, 0x33)
KCALL(rand, 0xA0, 0x2F)
KCALL(srand, 0xA0, 0x30)
KCALL(InitTimer, 0xB0, 0x02)
KCALL(EnableTimerIrq, 0xB0, 0x04)
KCALL(DisableTimerIrq, 0xB0, 0x05)
KCALL(OpenEvent, 0xB0, 0x08)
KCALL(CloseEvent, 0xB0, 0x09)
KCALL(TestEvent, 0xB0, 0x0B)
KCALL(EnableEvent, 0xB0, 0x0C)
KCALL(DisableEvent, 0xB0, 0x0D)
KCALL(OpenTh, 0xB0, 0x0E)
KCALL(CloseTh, 0xB0, 0x0F)
KCALL(ChangeTh, 0xB0, 0x10)
KCALL(ReturnFromException, 0xB0, 0x17)
KCALL(k_puts, 0xB0, 0x3F)
KCALL(GetB0Table, 0xB0, 0x57)
KCALL(SysEnqIntRP, 0xC0, 0x02)
KCALL(SysDeqIntRP, 0xC0, 0x03)
KCALL(ChangeClearRCnt, 0xC0, 0x0A)
KCALL(kc_strcpy, 0xA0, 0x19)
KCALL(kc_strcat, 0xA0, 0x15)
KCALL(kc_strncpy, 0xA0, 0x1A)
KCALL(kc_strncmp, 0xA0, 0x18)
KCALL(kc_strchr, 0xA0, 0x1E)
KCALL(kc_strrchr, 0xA0, 0x1F)
KCALL(kc_strstr, 0xA0, 0x24)
KCALL(kc_strspn, 0xA0, 0x21)
KCALL(kc_strcspn, 0xA0, 0x22)
KCALL(kc_strpbrk, 0xA0, 0x20)
KCALL(kc_memcmp, 0xA0, 0x2D)
KCALL(kc_memmove, 0xA0, 0x2C)
KCALL(kc_memchr, 0xA0, 0x2E)
KCALL(kc_toupper, 0xA0, 0x25)
KCALL(kc_tolower, 0xA0, 0x26)
KCALL(kc_todigit, 0xA0, 0x0A)
KCALL(kc_strtol, 0xA0, 0x0D)
KCALL(kc_atoi, 0xA0, 0x10)
KCALL(kc_abs, 0xA0, 0x0E)
KCALL(kc_setjmp, 0xA0, 0x13)
KCALL(kc_longjmp, 0xA0, 0x14)

    .globl EnterCriticalSection
    .ent EnterCriticalSection
EnterCriticalSection:
    li    $a0, 1
    syscall
    jr    $ra
    nop
    .end EnterCriticalSection

    .globl ExitCriticalSection
    .ent ExitCriticalSection
ExitCriticalSection:
    li    $a0, 2
    syscall
    jr    $ra
    nop
    .end ExitCriticalSection
