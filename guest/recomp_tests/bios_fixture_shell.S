/* Shell part of the BIOS fixture: stored in ROM at 0xA500, run from its RAM copy at 0x30000. */
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    li    $v0, 0x33
    lui   $t0, 0x8000
    sw    $v0, 0x200($t0)
    jr    $ra
    nop
    .org 0x40
