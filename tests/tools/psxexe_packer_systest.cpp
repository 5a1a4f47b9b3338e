// The packer refuses what cannot be a loadable program, writes nothing then, and honours its
// options. Damaged inputs are made from a real guest ELF by editing its ELF32 headers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, so callers check the size before reading
// fields from it.
std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& p, const std::vector<uint8_t>& v) {
    std::ofstream o(p, std::ios::binary);
    o.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size()));
}

// Reads four bytes from off without a range check. Each byte is widened before its shift, so 00 00
// 01 80 gives 0x80010000 with no signed overflow.
uint32_t le32(const std::vector<uint8_t>& v, size_t off) {
    return uint32_t(v[off]) | uint32_t(v[off + 1]) << 8 | uint32_t(v[off + 2]) << 16 | uint32_t(v[off + 3]) << 24;
}

// The inverse of le32; it overwrites in place, so off + 3 must already exist in v.
void put32(std::vector<uint8_t>& v, size_t off, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[off + i] = uint8_t(x >> (8 * i));
}

// Each case works in its own folder with its own copy of the guest ELF in elf_. The random number
// and the test name in the path keep cases that run at the same time apart.
class Packer : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("psxexe_packer_" + std::to_string(std::random_device{}()) + "_" + std::string(::testing::UnitTest::GetInstance()
                                                                               ->current_test_info()
                                                                               ->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        elf_ = slurp(PSX_PACKED_ELF);
        // An ELF32 header is 52 bytes, and the reads at 24, 28 and 42 depend on it. A failure here
        // also keeps the test body from running.
        ASSERT_GT(elf_.size(), 52u);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the packer; true when it succeeded.
    bool pack(const std::vector<uint8_t>& elf, const std::string& opts, const fs::path& out) {
        fs::path in = dir_ / "in.elf";
        spit(in, elf);
        // The paths are quoted but opts is not, so the shell splits it into separate arguments.
        // The redirection replaces stderr.txt on each call, so stderr_text shows the latest run
        // only.
        std::string cmd = std::string("'") + PSX_PSXEXE_TOOL + "' " + opts + " '" + in.string() + "' '" + out.string() +
                          "' 2>'" + (dir_ / "stderr.txt").string() + "'";
        return std::system(cmd.c_str()) == 0;
    }
    std::string stderr_text() {
        auto v = slurp(dir_ / "stderr.txt");
        return std::string(v.begin(), v.end());
    }
    // Offset of program header i.
    size_t ph(int i) const { return le32(elf_, 28) + size_t(i) * (elf_[42] | elf_[43] << 8); }

    fs::path dir_;
    std::vector<uint8_t> elf_;
};

TEST_F(Packer, GoodElfPacks) {
    fs::path out = dir_ / "good.exe";
    ASSERT_TRUE(pack(elf_, "", out)) << stderr_text();
    auto exe = slurp(out);
    // 4096 bytes are the 2048-byte header and at least one 2048-byte sector of program.
    ASSERT_GE(exe.size(), 4096u);
    EXPECT_EQ(exe.size() % 2048, 0u);
    EXPECT_EQ(0, std::memcmp(exe.data(), "PS-X EXE", 8));
    EXPECT_EQ(le32(exe, 0x10), le32(elf_, 24)); // pc0 = ELF entry
    // The size field at 0x1C counts the program without its header.
    EXPECT_EQ(le32(exe, 0x1C), exe.size() - 2048);
    EXPECT_FALSE(fs::exists(dir_ / "good.exe.tmp"));
}

TEST_F(Packer, Options) {
    fs::path out = dir_ / "opts.exe";
    ASSERT_TRUE(pack(elf_, "--stack 0x801FFFF0 --region 'Test area'", out)) << stderr_text();
    auto exe = slurp(out);
    ASSERT_GE(exe.size(), 2048u);
    EXPECT_EQ(le32(exe, 0x30), 0x801FFFF0u);
    EXPECT_EQ(0, std::memcmp(exe.data() + 0x4C, "Test area", 10)); // with its NUL
}

struct Bad {
    const char* name;
    const char* opts;
    const char* message; // part of the packer's stderr
};

TEST_F(Packer, RefusesDamagedInput) {
    uint32_t text_vaddr = le32(elf_, ph(0) + 8);
    // The rows below use fixed addresses chosen around this base, such as the overlap at
    // 0x80010010 and the limit at 0x80010100.
    ASSERT_EQ(text_vaddr, 0x80010000u);
    struct Row {
        Bad b;
        std::vector<uint8_t> elf;
    };
    std::vector<Row> rows;
    // Edits a copy, so each row carries just its own damage and elf_ stays good for the next.
    auto edited = [&](auto edit) {
        std::vector<uint8_t> e = elf_;
        edit(e);
        return e;
    };
    rows.push_back({{"not an ELF", "", "not an ELF file"}, std::vector<uint8_t>(200, 'x')});
    rows.push_back({{"cut inside the ELF header", "", "not an ELF file"},
                    std::vector<uint8_t>(elf_.begin(), elf_.begin() + 40)});
    // Cuts the file 16 bytes into the first segment's data: the headers stay whole, but the
    // segment reaches past the end.
    rows.push_back({{"cut inside the segment data", "", "segment data lies outside the file"},
                    std::vector<uint8_t>(elf_.begin(), elf_.begin() + le32(elf_, ph(0) + 4) + 16)});
    // Bytes 4 and 5 of an ELF are its class and byte order, byte 16 starts the file type and byte
    // 18 the machine. The edits pick 2 for big-endian, 2 for 64-bit, 1 for relocatable and 3 for
    // Intel 386.
    rows.push_back({{"big-endian", "", "not a little-endian ELF"}, edited([](auto& e) { e[5] = 2; })});
    rows.push_back({{"64-bit class", "", "not a 32-bit ELF"}, edited([](auto& e) { e[4] = 2; })});
    rows.push_back({{"relocatable object", "", "not an executable ELF"}, edited([](auto& e) { e[16] = 1; })});
    rows.push_back({{"other machine", "", "not a MIPS ELF"}, edited([](auto& e) { e[18] = 3; })});
    rows.push_back({{"segment in KSEG1", "", "is not inside KSEG0 RAM"},
                    edited([&](auto& e) { put32(e, ph(0) + 8, 0xA0010000u); })});
    // Only 256 bytes remain between 0x801FFF00 and the end of RAM at 0x80200000.
    rows.push_back({{"segment past 2 MiB", "", "is not inside KSEG0 RAM"},
                    edited([&](auto& e) { put32(e, ph(0) + 8, 0x801FFF00u); })});
    // Offset 20 is the segment's memory size; lowering it to 4 leaves the file size at offset 16
    // above it.
    rows.push_back({{"file size above memory size", "", "segment file size exceeds its memory size"},
                    edited([&](auto& e) { put32(e, ph(0) + 20, 4); })});
    rows.push_back({{"entry outside the image", "", "lies outside the image"},
                    edited([](auto& e) { put32(e, 24, 0x80000000u); })});
    rows.push_back({{"text past the limit", "--text-limit 0x80010100", "past the text limit"}, elf_});
    rows.push_back({{"overlapping segments", "", "overlapping segments"},
                    edited([&](auto& e) { put32(e, ph(1) + 8, 0x80010010u); })});
    rows.push_back({{"unknown option", "--bogus", "unknown option"}, elf_});
    rows.push_back({{"bad option value", "--stack zz", "bad --stack"}, elf_});

    for (const Row& r : rows) {
        SCOPED_TRACE(r.b.name);
        fs::path out = dir_ / "bad.exe";
        // Removing an earlier output first makes the exists check below speak for this row alone.
        fs::remove(out);
        EXPECT_FALSE(pack(r.elf, r.b.opts, out));
        EXPECT_NE(stderr_text().find(r.b.message), std::string::npos) << stderr_text();
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(dir_ / "bad.exe.tmp"));
    }
}

// The limit leaves room for 4 bytes of text, so the run must fail, and the three bytes already in
// the output file must survive it.
TEST_F(Packer, FailureLeavesAnOldOutputAlone) {
    fs::path out = dir_ / "keep.exe";
    spit(out, {1, 2, 3});
    EXPECT_FALSE(pack(elf_, "--text-limit 0x80010004", out));
    EXPECT_EQ(slurp(out), (std::vector<uint8_t>{1, 2, 3}));
}

} // namespace
