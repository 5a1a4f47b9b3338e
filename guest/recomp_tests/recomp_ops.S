/* Instruction forms whose results the host checks against hand-derived values. */
    .set noreorder
    .set noat
    .text

/* u32 rt_div(s32 a, s32 b, u32* hi): DIV with the console's zero-divisor and overflow answers. */
    .globl rt_div
rt_div:
    div   $zero, $a0, $a1
    mfhi  $t0
    mflo  $v0
    jr    $ra
    sw    $t0, 0($a2)

    .globl rt_divu
rt_divu:
    divu  $zero, $a0, $a1
    mfhi  $t0
    mflo  $v0
    jr    $ra
    sw    $t0, 0($a2)

/* u32 rt_mult(s32 a, s32 b, u32* hi) */
    .globl rt_mult
rt_mult:
    mult  $a0, $a1
    mfhi  $t0
    mflo  $v0
    jr    $ra
    sw    $t0, 0($a2)

    .globl rt_multu
rt_multu:
    multu $a0, $a1
    mfhi  $t0
    mflo  $v0
    jr    $ra
    sw    $t0, 0($a2)

/* Variable shifts use the low five bits of the amount. */
    .globl rt_sllv
rt_sllv:
    jr    $ra
    sllv  $v0, $a0, $a1
    .globl rt_srlv
rt_srlv:
    jr    $ra
    srlv  $v0, $a0, $a1
    .globl rt_srav
rt_srav:
    jr    $ra
    srav  $v0, $a0, $a1

/* u32 rt_link(s32 x): BLTZAL/BGEZAL link even when not taken; returns the taken count * 16
 * plus whether ra changed (the call returns through the saved ra). */
    .globl rt_link
rt_link:
    move  $t9, $ra
    li    $v0, 0
    bltzal $a0, 1f
    nop
    b     2f
    nop
1:  addiu $v0, $v0, 16
    jr    $ra
    nop
2:  bgezal $a0, 3f
    nop
    move  $ra, $t9
    jr    $ra
    nop
3:  addiu $v0, $v0, 256
    jr    $ra
    nop

/* u32 rt_jalr(u32 x): JALR with an explicit link register; the callee returns through it. */
    .globl rt_jalr
rt_jalr:
    move  $t9, $ra
    lui   $t7, %hi(rt_ret_t8)
    addiu $t7, $t7, %lo(rt_ret_t8)
    jalr  $t8, $t7
    move  $a1, $a0
    move  $ra, $t9
    jr    $ra
    addiu $v0, $v0, 1

rt_ret_t8:
    jr    $t8
    addiu $v0, $a1, 5

/* u32 rt_critical(void): EnterCriticalSection / ExitCriticalSection through SYSCALL. */
    .globl rt_critical
rt_critical:
    li    $a0, 1
    syscall
    move  $t0, $v0
    li    $a0, 2
    syscall
    mfc0  $t1, $12
    andi  $t1, $t1, 0x401
    sll   $t1, $t1, 4
    jr    $ra
    or    $v0, $t0, $t1

/* void rt_unaligned(u8* p): LWL/LWR pairs and SWL/SWR pairs at every misalignment. */
    .globl rt_unaligned
rt_unaligned:
    lwr   $t0, 1($a0)
    lwl   $t0, 4($a0)
    lwr   $t1, 2($a0)
    lwl   $t1, 5($a0)
    lwr   $t2, 3($a0)
    lwl   $t2, 6($a0)
    swr   $t0, 17($a0)
    swl   $t0, 20($a0)
    swr   $t1, 26($a0)
    swl   $t1, 29($a0)
    swl   $t2, 35($a0)
    swr   $t2, 32($a0)
    jr    $ra
    nop

/* u32 rt_gte(u32 v): data and control register round trips and one command (SQR). */
    .globl rt_gte
rt_gte:
    mtc2  $a0, $9
    mtc2  $a0, $10
    mtc2  $a0, $11
    ctc2  $a0, $26
    nop
    cop2  0x0A00428
    mfc2  $t0, $25
    mfc2  $t1, $26
    cfc2  $t2, $26
    addu  $v0, $t0, $t1
    jr    $ra
    xor   $v0, $v0, $t2

/* u32 rt_absorb_slot0(u32* p): root counter 0 ticks across a sequence that leaves a GTE read's
 * wait as the credit of absorb slot 0 (a load into the register the read is still pending for,
 * while another register absorbs), then enters a run of plain instructions with a counter of 0
 * and misses the instruction cache inside it: from the miss on, slot 0 absorbs. Called once to
 * fill the cache, then after rt_absorb_evict has pushed out rt_absorb_line alone. */
    .globl rt_absorb_slot0
rt_absorb_slot0:
    lui   $t8, 0x1F80
    lw    $t9, 0x1100($t8)
    lw    $t1, 0($a0)
    nop                         /* t1's credit; t1 absorbs */
    cop2  0x0280030             /* RTPT: the GTE is busy */
    mfc2  $t0, $7               /* the wait becomes t0's pending credit */
    lw    $t0, 4($a0)           /* same target: the credit goes to slot 0, slot 0 absorbs */
    addu  $t2, $t1, $t1         /* t0 (8) absorbs */
    mfc0  $t5, $12              /* pending, no credit */
    b     1f                    /* commit: t5 (13 = 8 | 13) absorbs, its counter 0 */
    nop
1:  addu  $t3, $t2, $t2
    addu  $t4, $t3, $t3
    .balign 16
rt_absorb_line:
    addu  $t6, $t4, $t4         /* miss: slot 0 absorbs from here */
    addu  $t7, $t6, $t6
    addu  $t3, $t7, $t7
    lw    $v0, 0x1100($t8)
    nop
    subu  $v0, $v0, $t9
    move  $t9, $zero            /* the counter itself differs with earlier multiplier waits */
    jr    $ra
    andi  $v0, $v0, 0xFFFF

/* At the same cache index as rt_absorb_line, one cache size further on. */
    .org  rt_absorb_line + 4096
    .globl rt_absorb_evict
rt_absorb_evict:
    jr    $ra
    nop

/* u32 rt_credit_calls(u32* p): the system clock's ticks over three calls each made right after a
 * load, so that each callee starts while the load's credit is still being spent: one reads the
 * loaded register at once, one spends the credit on its own instructions, and one has its second
 * instruction at the start of a cache line. */
    .globl rt_credit_calls
rt_credit_calls:
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    lui   $t8, 0x1F80
    lw    $t9, 0x1100($t8)
    lw    $t1, 0($a0)
    jal   rt_credit_reads
    nop
    lw    $t1, 4($a0)
    jal   rt_credit_spends
    nop
    lw    $t1, 8($a0)
    jal   rt_credit_line
    nop
    lw    $v0, 0x1100($t8)
    nop
    subu  $v0, $v0, $t9
    andi  $v0, $v0, 0xFFFF
    move  $t9, $zero
    lw    $ra, 0($sp)
    jr    $ra
    addiu $sp, $sp, 8

    .balign 16
rt_credit_reads:
    addiu $v0, $zero, 1
    addu  $v0, $v0, $t1         /* reads t1: its credit ends here */
    addiu $v0, $v0, 2
    addiu $v0, $v0, 3
    jr    $ra
    nop

    .balign 16
rt_credit_spends:
    addiu $v0, $zero, 1         /* the credit is spent on these four */
    addiu $v0, $v0, 2
    addiu $v0, $v0, 3
    addiu $v0, $v0, 4
    addiu $v0, $v0, 5           /* a cache line starts here */
    addiu $v0, $v0, 6
    jr    $ra
    nop

    .balign 16
    .skip 12
rt_credit_line:
    addiu $v0, $zero, 5
    addiu $v0, $v0, 6           /* a cache line starts here: the credit outlasts what comes before */
    addiu $v0, $v0, 7
    jr    $ra
    nop

/* u32 rt_steady(u8* dst, const u8* src, u32 n): the system clock's ticks over a byte copy of n
 * bytes in the shape of a steady loop (the block's first run ends in a load, its second in the
 * branch back), while timer 2 reaches its target every 64 cycles or so: its catch-ups fall inside the
 * loop's loads, and the block end after each takes the full check. Returns the ticks plus the
 * index the loop left. */
    .globl rt_steady
rt_steady:
    lui   $t8, 0x1F80
    mfc0  $t6, $12
    addiu $t5, $zero, -2
    and   $t5, $t6, $t5
    mtc0  $t5, $12              /* IEc off */
    ori   $t5, $zero, 0x3F
    sw    $t5, 0x1128($t8)      /* timer 2's target (odd: its catch-ups fall on every cycle of the loop) */
    ori   $t5, $zero, 0x58      /* reset at the target, IRQ there, repeated */
    sw    $t5, 0x1124($t8)
    lw    $t9, 0x1100($t8)
    move  $t2, $zero
1:  addu  $t1, $a1, $t2
    lbu   $t0, 0($t1)
    addu  $t3, $a0, $t2
    addiu $t2, $t2, 1
    bne   $t2, $a2, 1b
    sb    $t0, 0($t3)           /* reads the loaded register in the delay slot */
    sw    $zero, 0x1124($t8)    /* timer 2 stopped, its line acknowledged, SR back */
    addiu $t5, $zero, -65
    sw    $t5, 0x1070($t8)
    mtc0  $t6, $12
    lw    $v0, 0x1100($t8)
    nop
    subu  $v0, $v0, $t9
    andi  $v0, $v0, 0xFFFF
    addu  $v0, $v0, $t2
    move  $t9, $zero
    jr    $ra
    nop

/* u32 rt_steady_two(u32* words, u8* bytes, const u8* src, u32 n): a steady loop with two stores,
 * a word to words[i] and, in the branch's delay slot, a byte to bytes[i]. With words placed
 * below 0x79D44, the word store that reaches it takes the bus's road (the word's store note
 * records the store's pc). Returns the index the loop left. */
    .globl rt_steady_two
rt_steady_two:
    move  $t2, $zero
1:  addu  $t1, $a2, $t2
    lbu   $t0, 0($t1)
    sw    $t0, 0($a0)
    addiu $a0, $a0, 4
    addu  $t3, $a1, $t2
    addiu $t2, $t2, 1
    bne   $t2, $a3, 1b
    sb    $t0, 0($t3)
    jr    $ra
    move  $v0, $t2
