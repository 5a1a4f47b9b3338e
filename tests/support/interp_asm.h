// Encoders for R3000A instruction words, for host tests that poke code into RAM.
#ifndef PSX_TESTS_SUPPORT_INTERP_ASM_H
#define PSX_TESTS_SUPPORT_INTERP_ASM_H

#include <cstdint>

namespace interp_asm {

// The opcode field stays 0 and funct picks the operation. Nothing is masked, so registers and sa
// must be 0..31 or they spill into the neighbouring field. addu(3, 1, 2) gives 0x00221821.
constexpr uint32_t r_type(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// The mask keeps a sign-extended negative immediate from overwriting the register and opcode
// fields: addiu(2, 0, -1) gives 0x2402FFFF. Values beyond 16 bits are cut silently.
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
// Takes a byte address and stores its bits 2..27, so j(0x80010000) gives 0x08004000. The CPU takes
// the top four bits from the delay slot's address, so a jump can't leave its 256 MB region.
constexpr uint32_t j_type(uint32_t op, uint32_t target) {
    return (op << 26) | ((target >> 2) & 0x3FFFFFFu);
}

// The same word as sll(0, 0, 0), whose result is discarded because register 0 is hardwired to
// zero.
constexpr uint32_t NOP = 0;
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0x00, 0, rt, rd, sa); }
constexpr uint32_t srl(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0x02, 0, rt, rd, sa); }
constexpr uint32_t sra(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0x03, 0, rt, rd, sa); }
// The value to shift comes before the amount, unlike the rs, rt order of the arithmetic encoders
// below. The CPU uses the low five bits of rs.
constexpr uint32_t sllv(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(0x04, rs, rt, rd); }
constexpr uint32_t srlv(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(0x06, rs, rt, rd); }
constexpr uint32_t srav(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(0x07, rs, rt, rd); }
constexpr uint32_t jr(uint32_t rs) { return r_type(0x08, rs, 0, 0); }
// The link register is explicit here, whereas jal always links to register 31.
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return r_type(0x09, rs, 0, rd); }
constexpr uint32_t syscall_() { return 0x0000000Cu; }
constexpr uint32_t mfhi(uint32_t rd) { return r_type(0x10, 0, 0, rd); }
constexpr uint32_t mthi(uint32_t rs) { return r_type(0x11, rs, 0, 0); }
constexpr uint32_t mflo(uint32_t rd) { return r_type(0x12, 0, 0, rd); }
constexpr uint32_t mtlo(uint32_t rs) { return r_type(0x13, rs, 0, 0); }
// No rd: the product goes to HI and LO and is fetched with mfhi and mflo.
constexpr uint32_t mult(uint32_t rs, uint32_t rt) { return r_type(0x18, rs, rt, 0); }
constexpr uint32_t multu(uint32_t rs, uint32_t rt) { return r_type(0x19, rs, rt, 0); }
// The quotient lands in LO and the remainder in HI.
constexpr uint32_t div_(uint32_t rs, uint32_t rt) { return r_type(0x1A, rs, rt, 0); }
constexpr uint32_t divu(uint32_t rs, uint32_t rt) { return r_type(0x1B, rs, rt, 0); }
// Raises an overflow exception on signed overflow, where addu wraps; sub and subu differ in the
// same way.
constexpr uint32_t add(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x20, rs, rt, rd); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x21, rs, rt, rd); }
constexpr uint32_t sub(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x22, rs, rt, rd); }
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x23, rs, rt, rd); }
// The underscore is needed because and, or and xor are operator tokens in C++.
constexpr uint32_t and_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x24, rs, rt, rd); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x25, rs, rt, rd); }
constexpr uint32_t xor_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x26, rs, rt, rd); }
constexpr uint32_t nor(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x27, rs, rt, rd); }
constexpr uint32_t slt(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x2A, rs, rt, rd); }
constexpr uint32_t sltu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x2B, rs, rt, rd); }
// Opcode 1 is shared by four branches, told apart by the rt field (0, 1, 16, 17). For every branch
// here, off counts instructions from the delay slot, not bytes: -1 branches to itself, 1 skips the
// instruction after the delay slot.
constexpr uint32_t bltz(uint32_t rs, int32_t off) { return i_type(1, rs, 0, static_cast<uint32_t>(off)); }
constexpr uint32_t bgez(uint32_t rs, int32_t off) { return i_type(1, rs, 1, static_cast<uint32_t>(off)); }
// The linking forms write register 31 even when the branch is not taken.
constexpr uint32_t bltzal(uint32_t rs, int32_t off) { return i_type(1, rs, 16, static_cast<uint32_t>(off)); }
constexpr uint32_t bgezal(uint32_t rs, int32_t off) { return i_type(1, rs, 17, static_cast<uint32_t>(off)); }
constexpr uint32_t j(uint32_t target) { return j_type(2, target); }
constexpr uint32_t jal(uint32_t target) { return j_type(3, target); }
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t off) { return i_type(4, rs, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t off) { return i_type(5, rs, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t blez(uint32_t rs, int32_t off) { return i_type(6, rs, 0, static_cast<uint32_t>(off)); }
constexpr uint32_t bgtz(uint32_t rs, int32_t off) { return i_type(7, rs, 0, static_cast<uint32_t>(off)); }
// Destination first, then source, as in assembly. addi traps on signed overflow; addiu wraps.
constexpr uint32_t addi(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(8, rs, rt, static_cast<uint32_t>(imm)); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(9, rs, rt, static_cast<uint32_t>(imm)); }
constexpr uint32_t slti(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(10, rs, rt, static_cast<uint32_t>(imm)); }
// The immediate is sign-extended before the unsigned compare, so -1 compares against 0xFFFFFFFF.
constexpr uint32_t sltiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(11, rs, rt, static_cast<uint32_t>(imm)); }
// The logical immediates are zero-extended by the CPU, hence the unsigned parameter: 0xFFFF keeps
// the low half and clears the high half.
constexpr uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(12, rs, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(13, rs, rt, imm); }
constexpr uint32_t xori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(14, rs, rt, imm); }
// Pass the upper half itself: lui(8, 0x8001) loads 0x80010000, while a full address would be cut
// to its low 16 bits.
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(15, 0, rt, imm); }
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (rt << 16) | (rd << 11); }
// The rs field holds 4 to select the move to COP0. As in mfc0, rt is the CPU register and rd the
// COP0 register, so here the data flows from the first argument to the second.
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t rfe() { return 0x42000010u; }
// Arguments follow the assembly form rt, off(base): lw(8, -4, 29) gives 0x8FA8FFFC. On the R3000A
// the instruction right after a load still sees the old rt.
constexpr uint32_t lb(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x20, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t lh(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x21, base, rt, static_cast<uint32_t>(off)); }
// Pairs with lwr for an unaligned word; in little-endian order lwr takes the address and lwl the
// address plus 3.
constexpr uint32_t lwl(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x22, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t lw(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x23, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t lbu(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x24, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t lhu(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x25, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t lwr(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x26, base, rt, static_cast<uint32_t>(off)); }
// For stores rt is the source register, although it stays the first argument.
constexpr uint32_t sb(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x28, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t sh(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x29, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t swl(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x2A, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t sw(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x2B, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t swr(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x2E, base, rt, static_cast<uint32_t>(off)); }

} // namespace interp_asm

#endif
