/* Kernel part of the BIOS fixture: stored in ROM at 0x1E4D4, run from its RAM copy at 0x500. */
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    .org 0x40
    /* 0x540: a kernel-local call; its return address 0x54C is a resume point */
    move  $t9, $ra
    bal   1f
    nop
    addiu $v0, $v0, 1
    jr    $t9
    nop
1:  li    $v0, 0x41
    sw    $v0, 0x100($zero)
    jr    $ra
    nop
    .org 0x100
