# VBLANK handler entered through the stub at 0x80000080: counts the
# interrupt, acknowledges every line and the software interrupts and returns
# to EPC with RFE.
        .set noreorder
        .set noat
        .text
        .globl irq_handler
irq_handler:
        lui   $k1, %hi(irq_count)
        lw    $k0, %lo(irq_count)($k1)
        nop
        addiu $k0, $k0, 1
        sw    $k0, %lo(irq_count)($k1)
        lui   $k1, 0x1F80
        sw    $zero, 0x1070($k1)
        mtc0  $zero, $13
        mfc0  $k0, $14
        nop
        jr    $k0
        rfe

        .globl change_thread
# change_thread(tcb): kernel ChangeThread through SYSCALL 3.
change_thread:
        move  $a1, $a0
        li    $a0, 3
        syscall
        jr    $ra
        nop
