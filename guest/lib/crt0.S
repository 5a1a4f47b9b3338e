/* Guest program entry: stack and gp, clear .bss, run main, then report through the mailbox. */
#include "psx_mailbox.h"

    .set noreorder
    .set noat
    .section .text.start, "ax", @progbits
    .globl _start
    .ent _start
_start:
    lui   $sp, %hi(PSX_GUEST_STACK_TOP)
    addiu $sp, $sp, %lo(PSX_GUEST_STACK_TOP)
    move  $fp, $sp
    lui   $gp, %hi(_gp)
    addiu $gp, $gp, %lo(_gp)

    /* A host may reuse RAM between runs: never let a stale magic or count stand. */
    lui   $t0, %hi(PSX_MAILBOX_TTY_LEN_ADDR)
    sw    $zero, %lo(PSX_MAILBOX_TTY_LEN_ADDR)($t0)
    sw    $zero, %lo(PSX_MAILBOX_EXIT_MAGIC_ADDR)($t0)
    sw    $zero, %lo(PSX_MAILBOX_EXIT_VALUE_ADDR)($t0)

    /* __bss_start and __bss_end are word aligned by the linker script. */
    lui   $t0, %hi(__bss_start)
    addiu $t0, $t0, %lo(__bss_start)
    lui   $t1, %hi(__bss_end)
    addiu $t1, $t1, %lo(__bss_end)
1:  beq   $t0, $t1, 2f
    nop
    sw    $zero, 0($t0)
    b     1b
    addiu $t0, $t0, 4
2:
    move  $a0, $zero
    jal   main
    move  $a1, $zero

    /* Value first, then the magic: the host reads the value once it sees the magic. */
    lui   $t0, %hi(PSX_MAILBOX_EXIT_VALUE_ADDR)
    sw    $v0, %lo(PSX_MAILBOX_EXIT_VALUE_ADDR)($t0)
    lui   $t1, %hi(PSX_MAILBOX_EXIT_MAGIC)
    addiu $t1, $t1, %lo(PSX_MAILBOX_EXIT_MAGIC)
    lui   $t0, %hi(PSX_MAILBOX_EXIT_MAGIC_ADDR)
    sw    $t1, %lo(PSX_MAILBOX_EXIT_MAGIC_ADDR)($t0)
3:  j     3b
    nop
    .end _start
