/* Widescreen site fixture: one instruction of each site kind at a fixed address (the game TOML
 * of the test names them), and a function whose screen compares the automatic detector finds.
 * Inputs: a0..a3 values, t9 a data pointer; results in v0..s5. */
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
/* 0x80020000: the explicit sites. */
    slti  $v0, $a0, 320          /* 0x80020000 slti */
    sltiu $v1, $a1, 321          /* 0x80020004 range */
    addiu $t0, $a0, 100          /* 0x80020008 bias */
    subu  $t1, $zero, $a2        /* 0x8002000C negsub */
    slti  $t2, $a3, -10          /* 0x80020010 slti-lower */
    sltiu $t3, $a3, 200          /* 0x80020014 vxrange */
    slti  $t4, $a0, 300          /* 0x80020018 depth */
    slt   $t5, $a0, $a1          /* 0x8002001C cull-keep, forced 0 */
    addiu $t6, $zero, 512        /* 0x80020020 angle */
    addiu $t7, $zero, -160       /* 0x80020024 signed x bound */
    ori   $s0, $zero, 160        /* 0x80020028 signed x bound */
    lui   $s1, 0x0040            /* 0x8002002C player x bound */
    lw    $s2, 0($t9)            /* 0x80020030 plane nx */
    lw    $s3, 4($t9)            /* 0x80020034 x clip */
    sh    $a2, 8($t9)            /* 0x80020038 backdrop x */
    sltiu $s4, $a1, 100          /* 0x8002003C cull-keep on SLTIU with another word: no site */
    slti  $s5, $a0, 320          /* 0x80020040 plain: no table names it */
    jr    $ra
    nop

/* 0x80021000: screen compares against the width and the height; the detector widens the
 * width compares and the BLTZ ahead of one. */
    .org 0x80021000 - 0x80020000
    slti  $v0, $a0, 320          /* 0x80021000 width */
    sltiu $v1, $a1, 321          /* 0x80021004 width, unsigned */
    slti  $t0, $a3, 240 + 1      /* 0x80021008 height (241) */
    bltz  $a2, 1f                /* 0x8002100C automatic BLTZ */
    slti  $t1, $a2, 320          /* 0x80021010 the width compare that makes it one */
    addiu $t2, $zero, 1
1:  jr    $ra
    nop

/* 0x80022000: the camera x (halfword at 0x176 of a0) divided by 80 (times 0x66666667, high
 * word >> 5), then a sum with it and an offset on the sum: the backdrop preload sites the
 * classifier finds (ADDU at 0x80022018, ADDIU at 0x8002201C, offset 40). */
    .org 0x80022000 - 0x80020000
    lui   $t0, 0x6666
    ori   $t0, $t0, 0x6667
    lh    $t1, 0x176($a0)
    mult  $t0, $t1
    mfhi  $t2
    sra   $t2, $t2, 5
    addu  $t3, $a1, $t2
    addiu $t4, $t3, 40
    jr    $ra
    nop

/* 0x80023000: a view-cone cull, "cull" when t0 < t1; the object is t2, its camera-relative
 * x, z, y are a0, a1, a2 (the aspect-cone site of the TOML). */
    .org 0x80023000 - 0x80020000
    slt   $v0, $t0, $t1          /* 0x80023000 aspect cone */
    jr    $ra
    nop
