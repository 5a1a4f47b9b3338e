// Every host tool on a table of bad command lines: a folder where a file belongs, sizes out of
// range, headers that lie, empty parts, invalid UTF-8 in a TOML file. Each ends with one line on
// stderr and exit status 2 (bad argument) or 1 (failure), never a signal, and leaves no
// temporary file behind; the few inputs that are merely unusual succeed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/disc_builder.h"

namespace {

using disc_test::shell_quote;
namespace fs = std::filesystem;

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// A PS-X EXE of the given code words loaded and entered at 0x80010000; the header's image
// size is `claimed` when given, else the code's size.
std::vector<uint8_t> exe(const std::vector<uint32_t>& code, uint32_t claimed = 0) {
    std::vector<uint8_t> v(2048 + 4 * code.size(), 0);
    std::memcpy(v.data(), "PS-X EXE", 8);
    put32(v, 0x10, 0x80010000u);
    put32(v, 0x18, 0x80010000u);
    put32(v, 0x1C, claimed ? claimed : uint32_t(4 * code.size()));
    put32(v, 0x30, 0x801FFF00u);
    for (size_t i = 0; i < code.size(); ++i) put32(v, 2048 + 4 * i, code[i]);
    return v;
}

struct Outcome {
    int status = -1;  // exit status, or -1 for a signal
    std::string err;
};

Outcome run(const disc_test::TempDir& dir, const std::string& cmd) {
    const std::string err = (dir / "stderr.txt").string();
    const int raw = std::system((cmd + " >/dev/null 2>" + shell_quote(err)).c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.err = disc_test::read_text(err);
    return o;
}

bool temporaries_left(const fs::path& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().extension() == ".tmp") return true;
    return false;
}

class ToolArguments : public ::testing::Test {
protected:
    disc_test::TempDir dir;
    std::string d(const std::string& name) const { return shell_quote((dir / name).string()); }
    void SetUp() override {
        fs::create_directory(dir / "folder");
        ASSERT_TRUE(disc_test::write_bytes(dir / "r.bin", std::vector<uint8_t>(0x100, 0x11)));
        ASSERT_TRUE(disc_test::write_bytes(dir / "empty.bin", {}));
        ASSERT_TRUE(disc_test::write_bytes(dir / "iso.iso", std::vector<uint8_t>(16 * 2048, 0)));
        ASSERT_TRUE(disc_test::write_bytes(dir / "jr.exe", exe({0x03E00008u})));        // jr ra, slot outside
        ASSERT_TRUE(disc_test::write_bytes(dir / "liar.exe", exe({0, 0}, 0x10000)));   // claims 64 KiB
        ASSERT_TRUE(disc_test::write_text(dir / "bad.toml", std::string("[game]\n'\xD0(r'\xD0(r", 15)));
    }
    std::string biosrom(const std::string& parts) const {
        return std::string(BIOSROM_TOOL) + " --reset " + d("r.bin") + " --shell " + d("r.bin") + " --kernel " +
               d("r.bin") + " " + parts;
    }
};

TEST_F(ToolArguments, OneLineAndTheRightStatus) {
    const std::string mkdisc = MKDISC_TOOL, psxexe = PSXEXE_TOOL, recomp = RECOMP_TOOL, hash = CONFIGHASH_TOOL;
    const std::string folder = (dir / "folder").string();
    const struct {
        std::string cmd;
        int status;
        std::string line;  // the whole of stderr, when not empty
        std::string leaves;  // the file a success writes, when one
    } rows[] = {
        {mkdisc + " " + d("folder") + " " + d("") + " n", 1, "psx_mkdisc: cannot read " + folder + ": is a folder\n", ""},
        {mkdisc + " " + d("iso.iso") + " " + d("") + " n --audio 4294967295", 2,
         "psx_mkdisc: bad --audio value 4294967295 (FRAMES 1 to 449999, PREGAP and SEED numbers)\n", ""},
        {mkdisc + " " + d("iso.iso") + " " + d("") + " n --audio 449999:1", 2, "", ""},
        {mkdisc + " " + d("iso.iso") + " " + d("") + " n --audio 400000 --audio 50000", 2, "", ""},
        {mkdisc + " " + d("iso.iso") + " " + d("") + " n --audio -1", 2, "", ""},
        {mkdisc + " " + d("iso.iso") + " " + d("") + " n --audio 5:x", 2, "", ""},
        {mkdisc + " " + d("iso.iso") + " " + d("") + " n --audio 3:1:7", 0, "", "n.cue"},
        {psxexe + " " + d("folder") + " " + d("o.exe"), 1, "psxexe: cannot read " + folder + ": is a folder\n", ""},
        {psxexe + " --stack zz " + d("r.bin") + " " + d("o.exe"), 2, "psxexe: bad --stack\n", ""},
        {psxexe + " " + d("r.bin"), 2, "", ""},
        {biosrom("--embed " + d("folder") + " -o " + d("o.bin")), 1,
         "biosrom: cannot read '" + folder + "': is a folder\n", ""},
        {std::string(BIOSROM_TOOL) + " --reset " + d("folder") + " --shell x --kernel x -o " + d("o.bin"), 1,
         "biosrom: cannot read reset code '" + folder + "': is a folder\n", ""},
        {biosrom("--embed " + d("liar.exe") + " -o " + d("o.bin")), 1,
         "biosrom: '" + (dir / "liar.exe").string() + "' claims a 0x10000-byte image but holds 0x8 bytes after its header\n", ""},
        {biosrom("-o " + d("folder")), 1, "biosrom: " + folder + " is a folder\n", ""},
        {biosrom("-o"), 2, "biosrom: -o needs a value\n", ""},
        {std::string(BIOSROM_TOOL) + " --reset " + d("empty.bin") + " --shell " + d("empty.bin") + " --kernel " +
             d("empty.bin") + " -o " + d("e.bin"),
         0, "", "e.bin"},
        {recomp + " game --exe " + d("jr.exe") + " --out " + d("folder"), 1,
         "psx_recomp: error: " + folder + " is a folder\n", ""},
        {recomp + " game --exe " + d("folder") + " --out " + d("o.c"), 1, "", ""},
        {recomp + " game --exe " + d("jr.exe") + " --out " + d("jr.c"), 0, "", "jr.c"},
        {recomp + " game --exe " + d("jr.exe") + " --discovery whole-image --out " + d("jrw.c"), 0, "", "jrw.c"},
        {recomp + " game --toml " + d("bad.toml") + " --out " + d("o.c"), 1,
         "psx_recomp: error: TOML syntax error in " + (dir / "bad.toml").string() + ": invalid UTF-8 at byte 8\n", ""},
        {hash + " " + d("bad.toml"), 1,
         "confighash: TOML syntax error in " + (dir / "bad.toml").string() + ": invalid UTF-8 at byte 8\n", ""},
        {hash + " " + d("folder"), 1, "confighash: toml::parse: file open error -> " + folder + "\n", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.cmd);
        const Outcome o = run(dir, r.cmd);
        EXPECT_EQ(o.status, r.status) << o.err;
        if (!r.line.empty()) {
            EXPECT_EQ(o.err, r.line);
        }
        if (r.status == 0) {
            EXPECT_EQ(o.err, "");
            EXPECT_TRUE(fs::exists(dir / r.leaves));
        } else if (r.status == 1) {
            // Argument errors may add the usage text; failures are one line.
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        }
        EXPECT_FALSE(temporaries_left(dir.path()));
    }
}

}  // namespace
