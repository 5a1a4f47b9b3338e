/* Open BIOS kernel: entry, call-vector dispatchers, exception entry and exit, setjmp,
 * the Exec jump and the cache flush. */
#include "openbios_layout.h"

#define TCB_R(n) (0x08 + 4 * (n))
#define TCB_EPC 0x88
#define TCB_HI  0x8C
#define TCB_LO  0x90
#define TCB_SR  0x94
#define TCB_CAUSE 0x98

    .set reorder

/* First word of the kernel image: the reset code jumps here. */
    .section .text.start, "ax", @progbits
    .globl _kstart
    .ent _kstart
_kstart:
    li    $sp, OB_DEFAULT_STACK
    move  $fp, $sp
    jal   kernel_boot
1:  b     1b
    .end _kstart

/* Event handlers are called from here: the return address is the fixed DeliverEvent anchor
 * (0x80000530) that the host's event hook also returns to. */
    .section .text.anchor, "ax", @progbits
    .globl call_event_handler
    .ent call_event_handler
    .set noreorder
call_event_handler:
    addiu $sp, $sp, -24
    sw    $ra, 16($sp)
    jalr  $a0
    nop
    .globl deliver_event_ret
deliver_event_ret:
    lw    $ra, 16($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24
    .set reorder
    .end call_event_handler

    .text

/* A/B/C vectors land here with t1 = function number; a0-a3, ra and the stack untouched. */
#define DISPATCHER(name, table, count)      \
    .globl name;                            \
    .ent name;                              \
name:                                       \
    lw    $t0, count;                       \
    sltu  $t2, $t1, $t0;                    \
    beqz  $t2, 9f;                          \
    lw    $t0, table;                       \
    sll   $t2, $t1, 2;                      \
    addu  $t0, $t0, $t2;                    \
    lw    $t0, 0($t0);                      \
    beqz  $t0, 9f;                          \
    jr    $t0;                              \
9:  move  $v0, $zero;                       \
    jr    $ra;                              \
    .end name

    .globl a0_dispatch
    .ent a0_dispatch
a0_dispatch:
    lw    $t0, k_a_count
    sltu  $t2, $t1, $t0
    beqz  $t2, 9f
    sll   $t2, $t1, 2
    lui   $t0, 0x8000
    addu  $t0, $t0, $t2
    lw    $t0, 0x200($t0)
    beqz  $t0, 9f
    jr    $t0
9:  move  $v0, $zero
    jr    $ra
    .end a0_dispatch

DISPATCHER(b0_dispatch, k_b_table, k_b_count)
DISPATCHER(c0_dispatch, k_c_table, k_c_count)

/* The kernel's own uses of table services go through the call vectors as a program's calls
 * do, so an entry that a program replaced in a table takes effect for the kernel too. */
#define VCALL(name, vec, num) \
    .globl name; .ent name; name: li $t0, vec; jr $t0; li $t1, num; .end name
    .set noreorder
VCALL(tty_putchar, 0xB0, 0x3D)
VCALL(call_deliver_event, 0xB0, 0x07)
VCALL(call_unresolved_exception, 0xA0, 0x40)
/* A(A1h) SystemError never returns; a replacement that does ends in this loop. */
    .globl call_system_error
    .ent call_system_error
call_system_error:
    li    $t0, 0xA0
    jalr  $t0
    li    $t1, 0xA1
1:  b     1b
    nop
    .end call_system_error
    .set reorder

/* Exception entry (the 0x80 stub jumps here; only k0 is changed on the way). Saves the
 * interrupted state into the current thread's TCB and runs the handler chains on the
 * exception stack. */
    .set noat
    .globl exc_entry
    .ent exc_entry
exc_entry:
    lw    $k0, 0x108($zero)
    lw    $k0, 0($k0)
    sw    $1, TCB_R(1)($k0)
    sw    $2, TCB_R(2)($k0)
    sw    $3, TCB_R(3)($k0)
    sw    $4, TCB_R(4)($k0)
    sw    $5, TCB_R(5)($k0)
    sw    $6, TCB_R(6)($k0)
    sw    $7, TCB_R(7)($k0)
    sw    $8, TCB_R(8)($k0)
    sw    $9, TCB_R(9)($k0)
    sw    $10, TCB_R(10)($k0)
    sw    $11, TCB_R(11)($k0)
    sw    $12, TCB_R(12)($k0)
    sw    $13, TCB_R(13)($k0)
    sw    $14, TCB_R(14)($k0)
    sw    $15, TCB_R(15)($k0)
    sw    $16, TCB_R(16)($k0)
    sw    $17, TCB_R(17)($k0)
    sw    $18, TCB_R(18)($k0)
    sw    $19, TCB_R(19)($k0)
    sw    $20, TCB_R(20)($k0)
    sw    $21, TCB_R(21)($k0)
    sw    $22, TCB_R(22)($k0)
    sw    $23, TCB_R(23)($k0)
    sw    $24, TCB_R(24)($k0)
    sw    $25, TCB_R(25)($k0)
    sw    $27, TCB_R(27)($k0)
    sw    $28, TCB_R(28)($k0)
    sw    $29, TCB_R(29)($k0)
    sw    $30, TCB_R(30)($k0)
    sw    $31, TCB_R(31)($k0)
    mfhi  $v0
    sw    $v0, TCB_HI($k0)
    mflo  $v0
    sw    $v0, TCB_LO($k0)
    mfc0  $v0, $12
    sw    $v0, TCB_SR($k0)
    mfc0  $v0, $13
    sw    $v0, TCB_CAUSE($k0)
    mfc0  $v0, $14
    sw    $v0, TCB_EPC($k0)
    li    $sp, OB_EXC_STACK_TOP
    move  $fp, $sp
    move  $a0, $k0
    jal   exc_dispatch
1:  b     1b
    .end exc_entry

/* B(17h): resumes the current thread (which a thread change may have replaced). */
    .globl return_from_exception
    .ent return_from_exception
return_from_exception:
    lw    $k0, 0x108($zero)
    lw    $k0, 0($k0)
    lw    $v0, TCB_HI($k0)
    mthi  $v0
    lw    $v0, TCB_LO($k0)
    mtlo  $v0
    lw    $v0, TCB_SR($k0)
    mtc0  $v0, $12
    lw    $1, TCB_R(1)($k0)
    lw    $2, TCB_R(2)($k0)
    lw    $3, TCB_R(3)($k0)
    lw    $4, TCB_R(4)($k0)
    lw    $5, TCB_R(5)($k0)
    lw    $6, TCB_R(6)($k0)
    lw    $7, TCB_R(7)($k0)
    lw    $8, TCB_R(8)($k0)
    lw    $9, TCB_R(9)($k0)
    lw    $10, TCB_R(10)($k0)
    lw    $11, TCB_R(11)($k0)
    lw    $12, TCB_R(12)($k0)
    lw    $13, TCB_R(13)($k0)
    lw    $14, TCB_R(14)($k0)
    lw    $15, TCB_R(15)($k0)
    lw    $16, TCB_R(16)($k0)
    lw    $17, TCB_R(17)($k0)
    lw    $18, TCB_R(18)($k0)
    lw    $19, TCB_R(19)($k0)
    lw    $20, TCB_R(20)($k0)
    lw    $21, TCB_R(21)($k0)
    lw    $22, TCB_R(22)($k0)
    lw    $23, TCB_R(23)($k0)
    lw    $24, TCB_R(24)($k0)
    lw    $25, TCB_R(25)($k0)
    lw    $27, TCB_R(27)($k0)
    lw    $28, TCB_R(28)($k0)
    lw    $29, TCB_R(29)($k0)
    lw    $30, TCB_R(30)($k0)
    lw    $31, TCB_R(31)($k0)
    .set noreorder
    lw    $k0, TCB_EPC($k0)
    nop
    jr    $k0
    rfe
    .set reorder
    .end return_from_exception
    .set at

/* setjmp layout: ra, sp, fp, s0-s7, gp (0x30 bytes). */
    .globl k_setjmp
    .ent k_setjmp
k_setjmp:
    sw    $ra, 0x00($a0)
    sw    $sp, 0x04($a0)
    sw    $fp, 0x08($a0)
    sw    $s0, 0x0C($a0)
    sw    $s1, 0x10($a0)
    sw    $s2, 0x14($a0)
    sw    $s3, 0x18($a0)
    sw    $s4, 0x1C($a0)
    sw    $s5, 0x20($a0)
    sw    $s6, 0x24($a0)
    sw    $s7, 0x28($a0)
    sw    $gp, 0x2C($a0)
    move  $v0, $zero
    jr    $ra
    .end k_setjmp

    .globl k_longjmp
    .ent k_longjmp
k_longjmp:
    lw    $ra, 0x00($a0)
    lw    $sp, 0x04($a0)
    lw    $fp, 0x08($a0)
    lw    $s0, 0x0C($a0)
    lw    $s1, 0x10($a0)
    lw    $s2, 0x14($a0)
    lw    $s3, 0x18($a0)
    lw    $s4, 0x1C($a0)
    lw    $s5, 0x20($a0)
    lw    $s6, 0x24($a0)
    lw    $s7, 0x28($a0)
    lw    $gp, 0x2C($a0)
    move  $v0, $a1
    jr    $ra
    .end k_longjmp

/* exec_jump(hdr, p1, p2): keeps the caller's ra, sp, fp, gp, s0 in hdr+0x28..0x3B, enters the
 * program with its stack (s_addr + s_size unless s_addr is 0) and gp; returns 1 if it returns. */
    .globl exec_jump
    .ent exec_jump
exec_jump:
    sw    $ra, 0x28($a0)
    sw    $sp, 0x2C($a0)
    sw    $fp, 0x30($a0)
    sw    $gp, 0x34($a0)
    sw    $s0, 0x38($a0)
    move  $s0, $a0
    lw    $t0, 0x20($a0)
    beqz  $t0, 1f
    lw    $t1, 0x24($a0)
    addu  $sp, $t0, $t1
    move  $fp, $sp
1:  lw    $gp, 0x04($a0)
    lw    $t0, 0x00($a0)
    move  $a0, $a1
    move  $a1, $a2
    jalr  $t0
    move  $a0, $s0
    lw    $ra, 0x28($a0)
    lw    $sp, 0x2C($a0)
    lw    $fp, 0x30($a0)
    lw    $gp, 0x34($a0)
    lw    $s0, 0x38($a0)
    li    $v0, 1
    jr    $ra
    .end exec_jump

/* SYSCALL with a0 = code, a1 = argument. */
    .globl k_syscall
    .ent k_syscall
k_syscall:
    syscall
    jr    $ra
    .end k_syscall

    .globl get_sr
    .ent get_sr
get_sr:
    mfc0  $v0, $12
    nop
    jr    $ra
    .end get_sr

    .globl set_sr
    .ent set_sr
set_sr:
    mtc0  $a0, $12
    nop
    jr    $ra
    .end set_sr

/* Instruction-cache flush; called through its uncached alias (KSEG1) only. */
    .globl flush_icache_body
    .ent flush_icache_body
flush_icache_body:
    mfc0  $t3, $12
    mtc0  $zero, $12
    nop
    lui   $t4, 0xFFFE
    li    $t0, 0x00000804
    sw    $t0, 0x0130($t4)
    li    $t0, 0x00010000
    mtc0  $t0, $12
    nop
    move  $t1, $zero
    li    $t2, 0x1000
1:  sw    $zero, 0($t1)
    addiu $t1, $t1, 16
    bne   $t1, $t2, 1b
    mtc0  $zero, $12
    nop
    li    $t0, 0x00000800
    sw    $t0, 0x0130($t4)
    li    $t0, 0x00010000
    mtc0  $t0, $12
    nop
    move  $t1, $zero
2:  sw    $zero, 0($t1)
    addiu $t1, $t1, 4
    bne   $t1, $t2, 2b
    mtc0  $zero, $12
    nop
    lui   $t1, 0xA000
    lw    $zero, 0($t1)
    lw    $zero, 0($t1)
    lw    $zero, 0($t1)
    li    $t0, 0x0001E988
    sw    $t0, 0x0130($t4)
    mtc0  $t3, $12
    nop
    jr    $ra
    .end flush_icache_body
