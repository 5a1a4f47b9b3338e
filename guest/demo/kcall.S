/* Kernel calls the demo makes: t1 = function number, then a jump to the A/B vector, which
 * returns to the caller's ra. */
    .set noreorder
    .text
#define KCALL(name, vec, num) \
    .globl name; .ent name; name: li $t0, vec; jr $t0; li $t1, num; .end name

KCALL(k_open, 0xA0, 0x00)
KCALL(k_read, 0xA0, 0x02)
KCALL(k_close, 0xA0, 0x04)
KCALL(k_printf, 0xA0, 0x3F)
KCALL(k_load, 0xA0, 0x42)
KCALL(k_flush_cache, 0xA0, 0x44)
KCALL(k_enable_timer_irq, 0xB0, 0x04)
KCALL(k_open_event, 0xB0, 0x08)
KCALL(k_wait_event, 0xB0, 0x0A)
KCALL(k_test_event, 0xB0, 0x0B)
KCALL(k_enable_event, 0xB0, 0x0C)

    .globl k_enter_critical
    .ent k_enter_critical
k_enter_critical:
    li    $a0, 1
    syscall
    jr    $ra
    nop
    .end k_enter_critical

    .globl k_exit_critical
    .ent k_exit_critical
k_exit_critical:
    li    $a0, 2
    syscall
    jr    $ra
    nop
    .end k_exit_critical
