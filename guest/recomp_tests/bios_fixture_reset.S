/* ROM part of the BIOS fixture, run from 0xBFC00000: the reset entry with its two
 * memory-control stores, a misaligned load, and the block the reset jumps to. */
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    lui   $t1, 0x1F80
    lui   $t0, 0x0013
    ori   $t0, $t0, 0x243F
    sw    $t0, 0x1010($t1)
    li    $t0, 0xB88
    sw    $t0, 0x1060($t1)
    .org 0x78
    j     0xBFC001AC
    nop

    .org 0x100
    /* word load from a0 + 2: misaligned for any aligned a0 */
    lw    $v0, 2($a0)
    jr    $ra
    nop

    .org 0x120
    /* signed add: traps on overflow in BIOS code */
    add   $v0, $a0, $a1
    jr    $ra
    nop

    .org 0x140
    /* EnterCriticalSection through SYSCALL, then carry on inline */
    li    $a0, 1
    syscall
    addiu $v0, $v0, 0x20
    jr    $ra
    nop

    .org 0x1AC
    li    $v0, 0x1AC
    jr    $ra
    nop
