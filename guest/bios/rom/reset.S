/* Reset code at 0xBFC00000: memory control, instruction-cache flush, then the kernel and
 * the shell are copied to RAM and the kernel is entered. Runs uncached from ROM; nothing
 * here may fault, since SR.BEV still points exceptions at the empty ROM vector. */
#include "openbios_layout.h"

    .set noat
    .set reorder
    .section .text.start, "ax", @progbits
    .globl _reset
    .ent _reset
_reset:
    /* ROM timing first: reset leaves the slowest wait states. */
    lui   $t0, 0x1F80
    li    $t1, 0x0013243F
    sw    $t1, 0x1010($t0)      /* BIOS ROM delay/size: 8-bit, 512 KB */
    li    $t1, 0x00000B88
    sw    $t1, 0x1060($t0)      /* RAM size: 2 MB mirrored in an 8 MB window */
    li    $t1, 0x00031125
    sw    $t1, 0x1020($t0)      /* common delay */
    li    $t1, 0x1F000000
    sw    $t1, 0x1000($t0)      /* expansion 1 base */
    li    $t1, 0x1F802000
    sw    $t1, 0x1004($t0)      /* expansion 2 base */
    li    $t1, 0x0013243F
    sw    $t1, 0x1008($t0)      /* expansion 1 delay/size */
    li    $t1, 0x200931E1
    sw    $t1, 0x1014($t0)      /* SPU delay/size */
    li    $t1, 0x00020843
    sw    $t1, 0x1018($t0)      /* CD-ROM delay/size */
    li    $t1, 0x00003022
    sw    $t1, 0x100C($t0)      /* expansion 3 delay/size */
    li    $t1, 0x00070777
    sw    $t1, 0x101C($t0)      /* expansion 2 delay/size */

    jal   flush_icache

    /* Kernel and shell images: fixed-size windows, zero padded by the ROM builder. */
    li    $a0, 0xBFC00000 + OB_KERNEL_ROM_OFFSET
    li    $a1, OB_KERNEL_RAM
    li    $a2, OB_KERNEL_MAX
    jal   copy_words
    li    $a0, 0xBFC00000 + OB_SHELL_ROM_OFFSET
    li    $a1, OB_SHELL_RAM
    li    $a2, OB_SHELL_MAX
    jal   copy_words

    /* The copies went through the data path: the instruction cache may hold stale lines. */
    jal   flush_icache

    li    $sp, OB_EXC_STACK_TOP
    li    $t0, OB_KERNEL_RAM
    jr    $t0
    .end _reset

/* Word copy: a0 source, a1 destination, a2 bytes (rounded up to words). */
    .ent copy_words
copy_words:
    addiu $a2, $a2, 3
    srl   $a2, $a2, 2
1:  beqz  $a2, 2f
    lw    $t0, 0($a0)
    sw    $t0, 0($a1)
    addiu $a0, $a0, 4
    addiu $a1, $a1, 4
    addiu $a2, $a2, -1
    b     1b
2:  jr    $ra
    .end copy_words

/* Instruction-cache flush through the cache control word with the cache isolated: clear
 * the 256 tags, then every code word, then restore the normal cache set-up. */
    .ent flush_icache
flush_icache:
    mfc0  $t3, $12
    lui   $t4, 0xFFFE
    li    $t0, 0x00000804       /* tag test + I-cache enable */
    sw    $t0, 0x0130($t4)
    li    $t0, 0x00010000       /* isolate the cache */
    mtc0  $t0, $12
    nop
    move  $t1, $zero
    li    $t2, 0x1000
1:  sw    $zero, 0($t1)
    addiu $t1, $t1, 16
    bne   $t1, $t2, 1b
    mtc0  $zero, $12
    nop
    li    $t0, 0x00000800       /* I-cache enable, no tag test */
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
    lui   $t1, 0xA000           /* a few uncached reads before the cache comes back */
    lw    $zero, 0($t1)
    lw    $zero, 0($t1)
    lw    $zero, 0($t1)
    li    $t0, 0x0001E988
    sw    $t0, 0x0130($t4)
    mtc0  $t3, $12
    nop
    jr    $ra
    .end flush_icache
