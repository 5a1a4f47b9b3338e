// Runs build/host/psx_demo and checks what the guest printed against the same computations done
// on the host: zlib's crc32, std::sort, trial-division primes and 64-bit host arithmetic.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The demo's input generator.
struct Lcg {
    // The state is also the output, and wraps modulo 2^32. Seed 1 first gives 1103527590, or
    // 0x41C67EA6.
    uint32_t x;
    uint32_t next() { return x = x * 1103515245u + 12345u; }
};

// Lines are compared as text, so the zero padding and upper case matter.
std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

struct DemoRun {
    bool ok;
    std::string out;
};

// args goes into the shell command as it is, so a caller quotes paths itself. stderr is merged
// into the output, which lets tests look for error messages there. The random number and the test
// name keep runs apart.
DemoRun run_demo(const std::string& args) {
    fs::path dir = fs::temp_directory_path() /
                   ("psx_demo_systest_" + std::to_string(std::random_device{}()) + "_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir);
    fs::path out = dir / "out.txt";
    // Run inside the temporary folder: a fatal stop writes its reports into the working directory.
    std::string cmd = "cd '" + dir.string() + "' && '" + PSX_DEMO_BIN + "' " + args + " >'" + out.string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(dir);
    return {rc == 0, text};
}

// Keeps the lines between the two markers, empty ones included. Without a start marker the result
// is empty.
std::vector<std::string> tty_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string l;
    bool inside = false;
    while (std::getline(in, l)) {
        if (l == "---- guest TTY ----") inside = true;
        else if (l == "---- end of TTY ----") inside = false;
        else if (inside) lines.push_back(l);
    }
    return lines;
}

// The key must start a line other than the first, because the search includes the newline before
// it. The 3 skips that newline, the colon and the space. A missing key gives 0, so callers need a
// lower bound to notice it.
uint64_t field(const std::string& out, const std::string& key) {
    size_t p = out.find("\n" + key + ": ");
    if (p == std::string::npos) return 0;
    return std::stoull(out.substr(p + key.size() + 3));
}

// Text and order must match the demo's output exactly. Each group that needs random input seeds
// the generator afresh, so its input does not depend on how many values the group before it drew.
std::vector<std::string> expected_demo_lines() {
    std::vector<std::string> want;

    Lcg g{1};
    std::vector<uint8_t> buf(4096);
    // The top byte is taken because the low bits of this generator repeat quickly; bit 0 simply
    // alternates. Seed 1 makes the first byte 0x41.
    for (auto& b : buf) b = uint8_t(g.next() >> 24);
    want.push_back("crc32 of 4096 bytes (seed 1): " + hex8(uint32_t(crc32(0L, buf.data(), uInt(buf.size())))));

    g = Lcg{2};
    std::vector<int32_t> w(512);
    for (auto& v : w) v = int32_t(g.next());
    std::sort(w.begin(), w.end());
    uint32_t weighted = 0;
    // Weighting by position catches wrong order that min and max miss: 3, 5 gives 3 + 10 = 13, but
    // 5, 3 gives 11. The sum wraps modulo 2^32.
    for (size_t i = 0; i < w.size(); ++i) weighted += uint32_t(w[i]) * uint32_t(i + 1);
    want.push_back("sort of 512 words (seed 2): min " + std::to_string(w.front()) + " max " + std::to_string(w.back()) +
                   " weighted " + hex8(weighted));

    uint32_t count = 0, last = 0;
    for (uint32_t n = 2; n < 20000; ++n) {
        bool prime = true;
        for (uint32_t d = 2; d * d <= n; ++d)
            if (n % d == 0) {
                prime = false;
                break;
            }
        if (prime) ++count, last = n;
    }
    want.push_back("primes below 20000: " + std::to_string(count) + " last " + std::to_string(last));

    g = Lcg{3};
    uint32_t prod_hi = 0, prod_lo = 0, uprod_hi = 0, quot = 0, rem = 0, uquot = 0;
    for (int i = 0; i < 1000; ++i) {
        uint32_t a = g.next(), b = g.next();
        // The cast to int32_t comes before widening so that the sign is extended. For a =
        // 0xFFFFFFFF and b = 2 the signed product is -2 with high word 0xFFFFFFFF, while the
        // unsigned one has high word 1.
        int64_t sp = int64_t(int32_t(a)) * int64_t(int32_t(b));
        uint64_t up = uint64_t(a) * uint64_t(b);
        prod_hi += uint32_t(uint64_t(sp) >> 32);
        prod_lo ^= uint32_t(uint64_t(sp));
        uprod_hi += uint32_t(up >> 32);
        // The divisor is 1 to 65536, so never zero, and bit 8 of b makes it negative. -1 is
        // swapped for 3: b = 0x100 gives 1, then -1, then 3.
        int64_t d = int64_t(b >> 16) + 1;
        if (b & 0x100) d = -d;
        if (d == -1) d = 3;
        // C division truncates toward zero in both languages; 64-bit operands avoid any overflow.
        quot += uint32_t(int64_t(int32_t(a)) / d);
        // The remainder takes the dividend's sign, so -7 % 2 is -1 and enters the xor as
        // 0xFFFFFFFF.
        rem ^= uint32_t(int64_t(int32_t(a)) % d);
        // Adding 1 keeps both divisors between 1 and 4096.
        uquot += a / ((b >> 20) + 1) + a % ((b & 0xFFF) + 1);
    }
    want.push_back("muldiv signed product high sum: " + hex8(prod_hi));
    want.push_back("muldiv signed product low xor: " + hex8(prod_lo));
    want.push_back("muldiv unsigned product high sum: " + hex8(uprod_hi));
    want.push_back("muldiv signed quotient sum: " + hex8(quot));
    want.push_back("muldiv signed remainder xor: " + hex8(rem));
    want.push_back("muldiv unsigned quotient+remainder sum: " + hex8(uquot));
    want.push_back("self-check passed");
    return want;
}

TEST(PsxDemo, PrintsWhatTheHostComputes) {
    DemoRun r = run_demo("");
    EXPECT_TRUE(r.ok) << r.out;
    std::vector<std::string> got = tty_lines(r.out);
    std::vector<std::string> want = expected_demo_lines();
    // The sizes must agree before the loop indexes got by want's positions.
    ASSERT_EQ(got.size(), want.size()) << r.out;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i;
    EXPECT_NE(r.out.find("\nexit value: 0\n"), std::string::npos) << r.out;
    uint64_t insns = field(r.out, "instructions"), cycles = field(r.out, "guest cycles");
    EXPECT_GT(insns, 100000u) << r.out;
    EXPECT_GE(cycles, insns) << r.out; // every instruction costs at least one cycle
}

// This build prints straight to standard output without TTY markers, so every line counts, and any
// message on stderr would break the comparison too.
TEST(PsxDemo, SameSourceUnderQemuPrintsTheSameLines) {
    fs::path out = fs::temp_directory_path() / ("psx_demo_qemu_" + std::to_string(std::random_device{}()) + ".txt");
    std::string cmd = std::string("'") + PSX_QEMU_MIPSEL + "' '" + PSX_DEMO_LINUX + "' >'" + out.string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    std::ifstream in(out);
    std::vector<std::string> got;
    for (std::string l; std::getline(in, l);) got.push_back(l);
    fs::remove(out);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(got, expected_demo_lines());
}

TEST(PsxDemo, RunsAProgramNamedOnTheCommandLine) {
    // That program prints "packed" and returns the low 7 bits of a sum fixed by its source.
    const uint32_t ro[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
    const uint32_t rw[3] = {0xCAFEF00Du, 0x0BADBEEFu, 0x12345678u};
    uint32_t sum = 0;
    // The index into rw wraps, so ro[3] pairs with rw[0] again. The low bytes add up to 0x49 +
    // 0x67 + 0xB4 + 0x0D = 369, whose low 7 bits are 113, so the run is expected to report
    // failure.
    for (int i = 0; i < 4; ++i) sum += ro[i] ^ rw[i % 3];
    DemoRun r = run_demo(std::string("'") + PSX_OTHER_EXE + "'");
    EXPECT_EQ(r.ok, (sum & 0x7F) == 0) << r.out;
    EXPECT_EQ(tty_lines(r.out), std::vector<std::string>{"packed"}) << r.out;
    EXPECT_NE(r.out.find("\nexit value: " + std::to_string(sum & 0x7F) + "\n"), std::string::npos) << r.out;
}

TEST(PsxDemo, RefusesAMissingProgram) {
    DemoRun r = run_demo("/nonexistent/program.exe");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.out.find("Failed to open file: /nonexistent/program.exe"), std::string::npos) << r.out;
}

TEST(PsxDemo, StopsAtTheInstructionBudget) {
    DemoRun r = run_demo("--max-instructions 1000");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.out.find("stopped: instruction budget used up"), std::string::npos) << r.out;
    // The harness checks its budget between slices of instructions, so allow one slice more;
    // the full run takes about a million.
    EXPECT_GE(field(r.out, "instructions"), 1000u) << r.out;
    // A run that ignored the budget would go far past this bound. The lower bound above is what
    // catches a missing count, since field would return 0.
    EXPECT_LT(field(r.out, "instructions"), 10000u) << r.out;
}

} // namespace
