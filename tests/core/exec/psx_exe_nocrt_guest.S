/* A program with its own entry and no runtime: stores one TTY byte, then the exit words. */
#include "psx_mailbox.h"
    .set noreorder
    .text
    .globl _start
_start:
    lui   $t0, %hi(PSX_MAILBOX_TTY_ADDR)
    li    $t1, 'A'
    sb    $t1, %lo(PSX_MAILBOX_TTY_ADDR)($t0)
    lui   $t0, %hi(PSX_MAILBOX_TTY_LEN_ADDR)
    li    $t1, 1
    sw    $t1, %lo(PSX_MAILBOX_TTY_LEN_ADDR)($t0)
    li    $t1, 3
    sw    $t1, %lo(PSX_MAILBOX_EXIT_VALUE_ADDR)($t0)
    lui   $t1, %hi(PSX_MAILBOX_EXIT_MAGIC)
    addiu $t1, $t1, %lo(PSX_MAILBOX_EXIT_MAGIC)
    sw    $t1, %lo(PSX_MAILBOX_EXIT_MAGIC_ADDR)($t0)
1:  j     1b
    nop
