# The in-game debug menu, as it must lie in guest RAM from 0x8000C000: four entries reached from
# the game's patched call sites, the menu's drawing code, then its texts and font. The menu
# draws through GP0 while the word at 0x8000DAE0 is non-zero; 0x8000DAE4 selects the page.
        .set noreorder
        .set noat
        .text
        .globl payload_start
payload_start:

# 0x8000C000: from the call at 0x80050CB0. Draws the menu, then makes the original call.
entry_frame:
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jal     menu_frame
        nop
        jal     0x800788AC
        nop
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop
        nop

# 0x8000C02C: from the call at 0x80050CC0. Counts frames, then makes the original call.
        .org    0x2C
entry_tick:
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        lui     $t0, 0x8001
        lw      $t1, -0x2518($t0)        # 0x8000DAE8: frames seen
        nop
        addiu   $t1, $t1, 1
        sw      $t1, -0x2518($t0)
        jal     0x80080F6C
        nop
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# 0x8000C074: jumped to from 0x8007A904; the two replaced instructions, then back.
        .org    0x74
entry_resume:
        lui     $v0, 0x8010
        j       0x8007A90C
        lw      $a0, -0x4E98($v0)

# 0x8000CA40: from the call at 0x80108B60. Counts overlay calls, then makes the original call.
        .org    0xA40
entry_overlay:
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        lui     $t0, 0x8001
        lw      $t1, -0x2514($t0)        # 0x8000DAEC: overlay calls seen
        nop
        addiu   $t1, $t1, 1
        sw      $t1, -0x2514($t0)
        jal     0x8007A904
        nop
        lw      $ra, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop

# The menu: title, page list and a bar beside the selected page, while the menu is open.
# Keeps a0-a3 and s0-s2 for the caller.
menu_frame:
        addiu   $sp, $sp, -48
        sw      $ra, 44($sp)
        sw      $s2, 40($sp)
        sw      $s1, 36($sp)
        sw      $s0, 32($sp)
        sw      $a3, 28($sp)
        sw      $a2, 24($sp)
        sw      $a1, 20($sp)
        sw      $a0, 16($sp)
        lui     $t0, 0x8001
        lw      $t1, -0x2520($t0)        # 0x8000DAE0: menu open
        nop
        beq     $t1, $zero, menu_done
        nop
        lui     $a0, %hi(title_text)
        addiu   $a0, $a0, %lo(title_text)
        li      $a1, 8
        jal     draw_text
        li      $a2, 8
        li      $s0, 0
        li      $s1, 24
menu_page:
        lui     $t0, %hi(page_table)
        addiu   $t0, $t0, %lo(page_table)
        sll     $t1, $s0, 2
        addu    $t0, $t0, $t1
        lw      $a0, 0($t0)
        li      $a1, 16
        jal     draw_text
        move    $a2, $s1
        lui     $t0, 0x8001
        lw      $t1, -0x251C($t0)        # 0x8000DAE4: selected page
        nop
        bne     $t1, $s0, menu_next
        nop
        jal     gp0_wait
        nop
        lui     $v0, 0x60FF
        ori     $v0, $v0, 0xFFFF
        sw      $v0, 0x1810($t8)
        sll     $v1, $s1, 16
        ori     $v1, $v1, 8
        sw      $v1, 0x1810($t8)
        lui     $v0, 10
        ori     $v0, $v0, 4
        sw      $v0, 0x1810($t8)
menu_next:
        addiu   $s0, $s0, 1
        slti    $t0, $s0, 7
        bne     $t0, $zero, menu_page
        addiu   $s1, $s1, 12
menu_done:
        lw      $a0, 16($sp)
        lw      $a1, 20($sp)
        lw      $a2, 24($sp)
        lw      $a3, 28($sp)
        lw      $s0, 32($sp)
        lw      $s1, 36($sp)
        lw      $s2, 40($sp)
        lw      $ra, 44($sp)
        jr      $ra
        addiu   $sp, $sp, 48

# Waits until GP0 takes a command word; returns with t8 = 0x1F800000. Uses v0.
gp0_wait:
        lui     $t8, 0x1F80
gp0_poll:
        lw      $v0, 0x1814($t8)
        nop
        srl     $v0, $v0, 26
        andi    $v0, $v0, 1
        beq     $v0, $zero, gp0_poll
        nop
        jr      $ra
        nop

# draw_text(a0 text, a1 x, a2 y): digits, capitals and spaces in the 3x5 font, each dot a
# 2x2 white rectangle. Uses t0-t9, v0, v1, a3; its own return address is kept in t9.
draw_text:
        move    $t9, $ra
        move    $t0, $a0
        move    $t1, $a1
        move    $t2, $a2
text_char:
        lbu     $t3, 0($t0)
        nop
        beq     $t3, $zero, text_done
        nop
        addiu   $t4, $t3, -48
        sltiu   $t5, $t4, 10
        bne     $t5, $zero, text_glyph
        nop
        addiu   $t4, $t3, -55
        sltiu   $t5, $t4, 36
        beq     $t5, $zero, text_next
        nop
text_glyph:
        lui     $t5, %hi(font)
        addiu   $t5, $t5, %lo(font)
        sll     $t4, $t4, 1
        addu    $t5, $t5, $t4
        lhu     $t6, 0($t5)
        li      $t7, 14
        li      $t4, 0
text_row:
        li      $t5, 0
text_col:
        srlv    $v0, $t6, $t7
        andi    $v0, $v0, 1
        beq     $v0, $zero, text_skip
        nop
        jal     gp0_wait
        nop
        lui     $v0, 0x60FF
        ori     $v0, $v0, 0xFFFF
        sw      $v0, 0x1810($t8)
        sll     $v1, $t5, 1
        addu    $v1, $v1, $t1
        sll     $a3, $t4, 1
        addu    $a3, $a3, $t2
        sll     $a3, $a3, 16
        or      $v1, $v1, $a3
        sw      $v1, 0x1810($t8)
        lui     $v0, 2
        ori     $v0, $v0, 2
        sw      $v0, 0x1810($t8)
text_skip:
        addiu   $t7, $t7, -1
        addiu   $t5, $t5, 1
        slti    $v0, $t5, 3
        bne     $v0, $zero, text_col
        nop
        addiu   $t4, $t4, 1
        slti    $v0, $t4, 5
        bne     $v0, $zero, text_row
        nop
text_next:
        addiu   $t0, $t0, 1
        b       text_char
        addiu   $t1, $t1, 8
text_done:
        jr      $t9
        nop

# ---- data: word 1498 on ----
        .org    0x1768
page_table:
        .word   page_free, page_warps, page_flags, page_system, page_items, page_world, page_controls
title_text:
        .asciz  "WEXLA 2 DEBUG MENU"
page_free:
        .asciz  "FREE POSITIONING"
page_warps:
        .asciz  "WARPS"
page_flags:
        .asciz  "EVENT FLAGS"
page_system:
        .asciz  "SYSTEM AND TIME TOOLS"
page_items:
        .asciz  "INVENTORY TOOLS"
page_world:
        .asciz  "WORLD AND ACTOR INFO"
page_controls:
        .asciz  "CONTROLS"
        .align  1
font:
        .half 0x7b6f, 0x2c97, 0x73e7, 0x73cf, 0x5bc9, 0x79cf
        .half 0x79ef, 0x7249, 0x7bef, 0x7bcf, 0x2bed, 0x6bae
        .half 0x3923, 0x6b6e, 0x79a7, 0x79a4, 0x396b, 0x5bed
        .half 0x7497, 0x126a, 0x5bad, 0x4927, 0x5fed, 0x6b6d
        .half 0x2b6a, 0x6ba4, 0x2b73, 0x6bad, 0x388e, 0x7492
        .half 0x5b6f, 0x5b6a, 0x5bfd, 0x5aad, 0x5a92, 0x72a7
# The last word marks the payload as present.
        .org    0x1AD4
        .word   0x80000000
