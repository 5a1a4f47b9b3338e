/* A large initialised array in the program's image, from its data (below 0x80040000) past
 * 0x80044000: word k holds 0xA5000000 + k. The kernel must neither need nor touch that RAM. */
    .data
    .align 4
    .globl padcard_cover
padcard_cover:
    .set k, 0
    .rept 0xE000
    .word 0xA5000000 + k
    .set k, k + 1
    .endr
    .globl padcard_cover_end
padcard_cover_end:
