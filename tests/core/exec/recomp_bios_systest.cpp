// The BIOS image form: a fixture ROM (reset code, a kernel stored at ROM 0x1E4D4 and run at
// 0x500, a shell stored at ROM 0xA500 and run at 0x30000) translated into this binary. Its
// descriptor must carry the ROM's real identity, its functions must run through the
// dispatcher under their canonical keys, and a ROM that does not match its profile is refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/timing/cycles.h"
#include "core/cpu/icache.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "core/psx_host_ops.h"
#include "core/timing/timers.h"

extern "C" {
extern const PsxBiosBackend FixtureBIOS_psx_backend;
void FixtureBIOS_func_00000540(CPUState* ctx);
void FixtureBIOS_func_00000540_cont_BFC1E520(CPUState* ctx);
void FixtureBIOS_func_1FC0A500(CPUState* ctx);
}

namespace {

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Output of a command line (stdout and stderr) and its exit status.
std::string run(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    *status = pclose(p);
    return out;
}

std::string q(const std::string& s) { return "'" + s + "'"; }

class RecompBios : public ::testing::Test {
protected:
    CPUState c{};
    std::vector<uint8_t> rom;

    void SetUp() override {
        rom = read_all(RECOMP_FIXTURE_ROM);
        ASSERT_EQ(rom.size(), 524288u);
        memory_init(RECOMP_FIXTURE_ROM);
        psx_cycles_reset_for_boot();
        memory_attach_cpu(&c);
        psx_irq_set_cause_ptr(&c.cop0[PSX_COP0_CAUSE]);
        interrupts_init();
        timers_init();
        psx_icache_reset();
        // The kernel and the shell run from their RAM copies, as the BIOS would make them.
        std::memcpy(memory_get_ram_ptr() + 0x500, rom.data() + 0x1E4D4, 0x100);
        std::memcpy(memory_get_ram_ptr() + 0x30000, rom.data() + 0xA500, 0x40);
        ASSERT_EQ(psx_bios_activate(&FixtureBIOS_psx_backend), 1);
    }

    uint32_t ram_word(uint32_t a) {
        uint32_t w;
        std::memcpy(&w, memory_get_ram_ptr() + (a & 0x1FFFFCu), 4);
        return w;
    }
};

TEST_F(RecompBios, DescriptorCarriesTheRomsIdentity) {
    const PsxBiosImage* img = FixtureBIOS_psx_backend.image;
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->rom_crc32, static_cast<uint32_t>(crc32(0, rom.data(), static_cast<uInt>(rom.size()))));
    int st = 0;
    const std::string sum = run("sha256sum " + q(RECOMP_FIXTURE_ROM), &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(std::string(img->sha256_text), sum.substr(0, 64));
    uint32_t w0, wk;
    std::memcpy(&w0, rom.data(), 4);
    std::memcpy(&wk, rom.data() + 0x1E4D4, 4);
    EXPECT_EQ(img->check_word, w0 ^ wk);
    EXPECT_EQ(img->rom_length, 0x80000u);
    EXPECT_EQ(img->kernel_ram_base, 0x500u);
    EXPECT_EQ(img->kernel_ram_end, 0x600u);
    EXPECT_EQ(img->kernel_rom_offset, 0x1E4D4u);
    EXPECT_EQ(img->shell_entry_anchor, 0x30000u);
    EXPECT_STREQ(img->name, "FIXTUREBIOS");
    EXPECT_EQ(img->built_in, 1u);
    EXPECT_EQ(psx_bios_find("FIXTUREBIOS"), &FixtureBIOS_psx_backend);
    // Kernel bodies: the function at 0x540 and its resume entry, body 0x540..0x558.
    bool entry = false, resume = false;
    for (uint32_t i = 0; i < FixtureBIOS_psx_backend.kernel_body_count; ++i) {
        const PsxBiosKernelBody& b = FixtureBIOS_psx_backend.kernel_bodies[i];
        if (b.entry == 0x540 && b.body_start == 0x540 && b.body_end == 0x558) entry = true;
        if (b.entry == 0x54C && b.body_start == 0x540 && b.body_end == 0x558) resume = true;
    }
    EXPECT_TRUE(entry);
    EXPECT_TRUE(resume);
}

TEST_F(RecompBios, ResetEntryStoresThroughTheBusAndHandsBackItsJumpTarget) {
    c.gpr[31] = 0;
    psx_dispatch(&c, 0xBFC00000u);
    EXPECT_EQ(c.gpr[2], 0x1ACu) << "0xBFC001AC ran after the reset block";
    EXPECT_EQ(c.gpr[8], 0xB88u);
    EXPECT_EQ(c.gpr[9], 0x1F800000u);
    EXPECT_EQ(c.pc, 0u);
}

TEST_F(RecompBios, KernelAndShellRunUnderTheirKeysWithRomFormStoreNotes) {
    c.gpr[31] = 0;
    c.gpr[2] = 0;
    psx_dispatch(&c, 0x80000540u); // key 0x540; bal to 0x558, resume at 0x54C
    EXPECT_EQ(c.gpr[2], 0x42u);
    EXPECT_EQ(ram_word(0x100), 0x41u);
    EXPECT_EQ(g_debug_last_store_pc, 0xBFC1E4D4u + 0x5Cu) << "store at 0x55C noted in its KSEG1 ROM form";
    // The shell copy lies in the game text window, which the dispatcher gives the interpreter
    // before game start: its compiled form is called by name (key 0x1FC0A500).
    c.gpr[31] = 0x80001000u;
    FixtureBIOS_func_1FC0A500(&c);
    EXPECT_EQ(c.pc, 0x80001000u);
    EXPECT_EQ(c.gpr[2], 0x33u);
    EXPECT_EQ(ram_word(0x200), 0x33u);
    EXPECT_EQ(g_debug_last_store_pc, 0xBFC0A508u);
}

TEST_F(RecompBios, ResumeEntryStoresItsPcAndContinuesAfterTheCall) {
    c.gpr[2] = 10;
    c.gpr[25] = 0x80001234u;
    c.pc = 0;
    FixtureBIOS_func_00000540_cont_BFC1E520(&c);
    EXPECT_EQ(c.gpr[2], 11u);
    EXPECT_EQ(c.pc, 0x80001234u) << "jr t9 hands t9 back";
    // Entered at its start with an unknown resume pc, it runs from the entry.
    c.gpr[31] = 0x80005000u;
    c.pc = 0x12345678u;
    FixtureBIOS_func_00000540(&c);
    EXPECT_EQ(c.pc, 0x80000558u) << "the call hands back the callee";
    EXPECT_EQ(c.gpr[31], 0x8000054Cu);
    EXPECT_EQ(c.gpr[25], 0x80005000u);
}

TEST_F(RecompBios, MisalignedWordLoadIsReportedAndLeavesTheFunction) {
    const auto dir = std::filesystem::temp_directory_path() / "recomp_bios_unaligned";
    std::filesystem::create_directories(dir);
    EXPECT_EXIT(
        {
            std::filesystem::current_path(dir);
            c.gpr[4] = 0x80001000u;
            c.gpr[31] = 0;
            psx_dispatch(&c, 0xBFC00100u);
        },
        ::testing::ExitedWithCode(1), "");
    std::ifstream crash(dir / "psx_crash.txt");
    std::string text((std::istreambuf_iterator<char>(crash)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("80001002"), std::string::npos) << text;
    std::filesystem::remove_all(dir);
}

TEST_F(RecompBios, SignedAddOverflowIsReportedWithItsPc) {
    c.gpr[4] = 1;
    c.gpr[5] = 2;
    c.gpr[31] = 0;
    psx_dispatch(&c, 0xBFC00120u);
    EXPECT_EQ(c.gpr[2], 3u);
    const auto dir = std::filesystem::temp_directory_path() / "recomp_bios_overflow";
    std::filesystem::create_directories(dir);
    EXPECT_EXIT(
        {
            std::filesystem::current_path(dir);
            c.gpr[4] = 0x7FFFFFFFu;
            c.gpr[5] = 1;
            psx_dispatch(&c, 0xBFC00120u);
        },
        ::testing::ExitedWithCode(1), "");
    std::ifstream crash(dir / "psx_crash.txt");
    std::string text((std::istreambuf_iterator<char>(crash)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("OVERFLOW @ PC=0xBFC00120"), std::string::npos) << text;
    std::filesystem::remove_all(dir);
}

TEST_F(RecompBios, CriticalSectionSyscallContinuesInline) {
    c.cop0[PSX_COP0_SR] = 0x00400401u;
    c.gpr[31] = 0;
    psx_dispatch(&c, 0xBFC00140u);
    EXPECT_EQ(c.gpr[2], 0x21u) << "v0 = the old IEc, then the add after the SYSCALL";
    EXPECT_EQ(c.cop0[PSX_COP0_SR] & 1u, 0u);
}

TEST(RecompBiosTool, RomNotMatchingItsProfileIsRefused) {
    const std::string out = (std::filesystem::temp_directory_path() / "recomp_bad_sha.c").string();
    int st = 0;
    const std::string msg = run(std::string(q(RECOMP_TOOL)) + " bios --profile " + q(RECOMP_FIXTURE_BAD_PROFILE) +
                                    " --rom " + q(RECOMP_FIXTURE_ROM) + " --out " + q(out),
                                &st);
    EXPECT_NE(st, 0);
    EXPECT_NE(msg.find("does not match its profile"), std::string::npos) << msg;
    EXPECT_FALSE(std::filesystem::exists(out));
    // The matching profile is accepted.
    const std::string ok = run(std::string(q(RECOMP_TOOL)) + " bios --profile " + q(RECOMP_FIXTURE_PROFILE) +
                                   " --rom " + q(RECOMP_FIXTURE_ROM) + " --out " + q(out),
                               &st);
    EXPECT_EQ(st, 0) << ok;
    EXPECT_TRUE(std::filesystem::exists(out));
    std::filesystem::remove(out);
}

} // namespace
