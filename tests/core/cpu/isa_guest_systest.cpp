// Instruction-set cases built twice from one source: run by the interpreter
// as a PS-X EXE, and as a static Linux mipsel program under qemu-mipsel. The
// common cases must agree word for word; the console-only cases are checked
// against the interpreter's own rules (division by zero, no overflow traps,
// load delay in the kernel area).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/exec/interp_harness.h"
#include "core/bus/memory.h"
#include "support/toolchain_guest_map.h"

namespace {

uint32_t ram_word(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return w;
}

std::vector<uint32_t> run_under_qemu() {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("psx_isa_qemu_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const auto out_file = dir / "out.txt";
    const std::string cmd = std::string("'") + PSX_QEMU_MIPSEL + "' '" + PSX_ISA_LINUX + "' > '" +
                            out_file.string() + "'";
    std::vector<uint32_t> words;
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(out_file);
        int n = 0;
        in >> n;
        std::string w;
        while (static_cast<int>(words.size()) < n && in >> w)
            words.push_back(static_cast<uint32_t>(std::stoul(w, nullptr, 16)));
    }
    std::filesystem::remove_all(dir);
    return words;
}

class IsaGuest : public ::testing::Test {
protected:
    static CPUState c;
    static PsxHarnessResult result;
    static std::map<std::string, uint32_t> syms;
    static bool loaded;

    static void SetUpTestSuite() {
        syms = psx_test_read_guest_map(PSX_ISA_MAP);
        loaded = psx_harness_load_exe_file(&c, PSX_ISA_EXE) == 1;
        if (loaded) result = psx_harness_run(&c, 50'000'000);
    }

    std::vector<uint32_t> table(const char* array, const char* count) {
        std::vector<uint32_t> v;
        const uint32_t n = ram_word(syms.at(count));
        for (uint32_t i = 0; i < n; ++i) v.push_back(ram_word(syms.at(array) + 4 * i));
        return v;
    }
};
CPUState IsaGuest::c{};
PsxHarnessResult IsaGuest::result{};
std::map<std::string, uint32_t> IsaGuest::syms;
bool IsaGuest::loaded = false;

TEST_F(IsaGuest, ProgramRunsToItsExit) {
    ASSERT_TRUE(loaded);
    EXPECT_EQ(result.status, PSX_HARNESS_EXITED) << "stopped at 0x" << std::hex << result.final_pc
                                                 << " " << (result.unsupported_reason ? result.unsupported_reason : "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_GT(result.cycles, result.instructions) << "loads and fetches cost more than a cycle";
}

TEST_F(IsaGuest, CommonCasesAgreeWithQemu) {
    ASSERT_TRUE(loaded);
    ASSERT_EQ(result.status, PSX_HARNESS_EXITED);
    const std::vector<uint32_t> ours = table("isa_results", "isa_result_count");
    const std::vector<uint32_t> ref = run_under_qemu();
    ASSERT_FALSE(ref.empty()) << "qemu-mipsel run failed";
    ASSERT_EQ(ours.size(), ref.size());
    int mismatches = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        if (ours[i] != ref[i] && ++mismatches <= 20)
            ADD_FAILURE() << "case word " << i << ": interpreter 0x" << std::hex << ours[i]
                          << ", qemu 0x" << ref[i];
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(IsaGuest, ConsoleRulesForDivisionOverflowAndLoadDelay) {
    ASSERT_TRUE(loaded);
    ASSERT_EQ(result.status, PSX_HARNESS_EXITED);
    const std::vector<uint32_t> got = table("isa_console_results", "isa_console_count");
    std::vector<uint32_t> want;
    for (uint32_t n : {7u, 0xFFFFFFF9u, 0u, 0x80000000u, 0xFFFFFFFFu}) {
        want.push_back(n);                                                // DIV hi = dividend
        want.push_back(static_cast<int32_t>(n) >= 0 ? 0xFFFFFFFFu : 1u);  // DIV lo
        want.push_back(n);                                                // DIVU hi
        want.push_back(0xFFFFFFFFu);                                      // DIVU lo
    }
    want.push_back(0);           // INT_MIN / -1: hi
    want.push_back(0x80000000u); // lo
    want.push_back(0x80000000u); // add wraps
    want.push_back(0x80000000u); // addi wraps
    want.push_back(0x7FFFFFFFu); // sub wraps
    for (int round = 0; round < 2; ++round)
        want.push_back(3u * 5u + 3u + 0x12345678u); // a multiply, three increments and the loaded word
    want.push_back(0xAAAA5555u); // the instruction after a kernel-area load sees the old value
    want.push_back(0x12345678u);
    EXPECT_EQ(got, want);
}

} // namespace
