/* Fixture of the translation scheme's shapes, each at the address the host test names. */
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
/* 0x80011D60: kernel-call stub; the call's return address 0x80011D6C is its second block,
 * which runs into the next function. */
    addiu $t2, $zero, 0xA0
    jalr  $t2
    addiu $t1, $zero, 0x51
    addiu $v0, $v0, 3
/* 0x80011D70 */
fn_1d70:
    addiu $v0, $v0, 7
    lui   $t0, 0x8000
    sw    $v0, 0x300($t0)
    jr    $ra
    nop

/* 0x80012390: three instructions; the jump leaves the function. */
    .org 0x80012390 - 0x80011D60
    lui   $a0, 0x8002
    j     0x800123A4
    addiu $a0, $a0, 0x144
    .org 0x800123A4 - 0x80011D60
    jr    $ra
    nop

/* 0x80012400: calls a data word. */
    .org 0x80012400 - 0x80011D60
    jal   0x8002DE34
    nop
    jr    $ra
    nop

/* 0x8001D0F0: one body, entries 0x8001D148 and 0x8001D150 (8 bytes apart). */
    .org 0x8001D0F0 - 0x80011D60
    addiu $v0, $zero, 1
    jr    $ra
    nop
    .org 0x8001D148 - 0x80011D60
    addiu $v0, $v0, 0x10
    addiu $v0, $v0, 0x20
    addiu $v0, $v0, 0x100
    jr    $ra
    nop

/* 0x8002DE34: a data word no instruction decodes as. */
    .org 0x8002DE34 - 0x80011D60
    .word 0xFC000000
    .word 0
