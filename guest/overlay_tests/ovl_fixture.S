/* An overlay image for the shard tests, linked at 0x80100000 (the overlay region): a caller with
 * resume points, a loop of loads, multiplies and byte loads, the divider's edge cases, unaligned
 * loads and stores, and a store routine the tests aim at the image's own code.
 *
 * ovl_main(a0 = buffer): buffer[0] = ovl_sum(buffer + 32, buffer[1]);
 *                        buffer[2], buffer[3] = ovl_div(buffer[4], buffer[5]);
 *                        buffer[6] = ovl_unaligned(buffer + 64). */
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
ovl_main:
    addiu $sp, $sp, -16
    sw    $ra, 12($sp)
    sw    $s0, 8($sp)
    move  $s0, $a0
    addiu $a0, $s0, 128
    jal   ovl_sum
    lw    $a1, 4($s0)
    sw    $v0, 0($s0)
    lw    $a0, 16($s0)
    jal   ovl_div
    lw    $a1, 20($s0)
    sw    $v0, 8($s0)
    sw    $v1, 12($s0)
    jal   ovl_unaligned
    addiu $a0, $s0, 256
    sw    $v0, 24($s0)
    lw    $ra, 12($sp)
    lw    $s0, 8($sp)
    jr    $ra
    addiu $sp, $sp, 16

    .globl ovl_sum
ovl_sum:
    move  $v0, $zero
    beqz  $a1, 2f
    nop
1:  lw    $t0, 0($a0)
    addiu $a1, $a1, -1
    mult  $t0, $t0
    lbu   $t2, 1($a0)
    lh    $t3, 2($a0)
    mflo  $t1
    addu  $v0, $v0, $t1
    xor   $v0, $v0, $t2
    subu  $v0, $v0, $t3
    bnez  $a1, 1b
    addiu $a0, $a0, 4
2:  jr    $ra
    nop

    .globl ovl_div
ovl_div:
    div   $zero, $a0, $a1
    mflo  $v0
    mfhi  $v1
    divu  $zero, $a0, $a1
    mflo  $t0
    mfhi  $t1
    sll   $t0, $t0, 1
    xor   $v0, $v0, $t0
    jr    $ra
    xor   $v1, $v1, $t1

    .globl ovl_unaligned
ovl_unaligned:
    lwl   $t0, 5($a0)
    lwr   $t0, 2($a0)
    swl   $t0, 11($a0)
    swr   $t0, 9($a0)
    lb    $t1, 3($a0)
    sra   $t1, $t1, 1
    slt   $t2, $t1, $zero
    sltiu $t3, $t0, 100
    addu  $v0, $t0, $t1
    addu  $v0, $v0, $t2
    jr    $ra
    addu  $v0, $v0, $t3

/* ovl_poke(a0 = value, a1 = address): one store, wherever the caller aims it. */
    .globl ovl_poke
ovl_poke:
    sw    $a0, 0($a1)
    jr    $ra
    nop
