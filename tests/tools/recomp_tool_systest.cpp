// psx_recomp run as a child process on the shapes fixture: game TOML inputs, patch checks,
// the vsync-query entry, seeds-file errors, and the output accepted by tcc as well as gcc.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

// Quotes a word for the shell, so spaces in paths are kept; s itself must not contain a single
// quote.
std::string q(const std::string& s) { return "'" + s + "'"; }

// Returns stdout and stderr merged, so the tests can search error messages in the same string. The
// status is the raw value from pclose, so the callers compare it with zero and not with an exit
// code.
std::string run(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    *status = pclose(p);
    return out;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The body of one generated function, "void NAME(CPUState* ctx) {" up to its closing line.
std::string function_text(const std::string& unit, const std::string& name) {
    const size_t a = unit.find("void " + name + "(CPUState* ctx) {");
    if (a == std::string::npos) return "";
    // Takes the first closing brace that stands alone in column 0; indented braces of inner blocks
    // do not end the body. An unknown function gives an empty string, in which a later find fails.
    const size_t b = unit.find("\n}\n", a);
    return unit.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// Each case gets a folder of its own for the TOML and the generated output, deleted again in
// TearDown.
class RecompTool : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("recomp_tool_" + std::to_string(rd()));
        fs::create_directories(dir);
        std::ofstream(dir / ".gitignore") << "";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes a full game TOML for the shapes program and returns its path; a second call in one
    // test replaces the first file. extra_recompiler lands inside the [recompiler] table, so it
    // can hold plain keys or patch entries, while rest comes after it and has to open its own
    // table.
    fs::path toml(const std::string& extra_recompiler, const std::string& rest = "") {
        // The text size is the file without its 2048-byte header, written as hex digits with no
        // prefix like the addresses beside it.
        const auto size = fs::file_size(RECOMP_SHAPES_EXE) - 2048;
        char ts[16];
        std::snprintf(ts, sizeof ts, "%X", static_cast<unsigned>(size));
        const fs::path p = dir / "game.toml";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the tool reads it.
        std::ofstream(p) << "[game]\nname = \"Shapes\"\nexe = \"" << RECOMP_SHAPES_EXE
                         << "\"\nload_address = \"80011D60\"\nentry_pc = \"80011D60\"\ntext_size = \"" << ts
                         << "\"\nstack_base = \"801FFFF0\"\n\n[recompiler]\nseeds = \"" << RECOMP_SHAPES_SEEDS
                         << "\"\ndiscovery = \"reachable\"\n"
                         << extra_recompiler << "\n" << rest << "\n";
        return p;
    }
    // The output is out.c in the test's folder on every call, so a second translation is read from
    // the same path.
    std::string translate(const fs::path& t, int* status) {
        return run(std::string(q(RECOMP_TOOL)) + " game --toml " + q(t.string()) + " --out " +
                       q((dir / "out.c").string()),
                   status);
    }
};

// 0x3C048002 is "lui a0, 0x8002" and the replacement loads 0x8003, so the generated code must set
// register 4 to 0x80030000. The patch names the word by its KSEG1 address 0xA0012390, and the
// message reports it as 0x80012390.
TEST_F(RecompTool, PatchWithItsExpectedWordIsApplied) {
    int st = 0;
    const std::string msg = translate(toml("[[recompiler.patch]]\nid = \"lui\"\naddress = \"A0012390\"\n"
                                           "expected = \"3C048002\"\nreplacement = \"3C048003\"\n"),
                                      &st);
    ASSERT_EQ(st, 0) << msg;
    EXPECT_NE(msg.find("patch lui applied at 0x80012390"), std::string::npos) << msg;
    const std::string f = function_text(slurp(dir / "out.c"), "func_80012390");
    EXPECT_NE(f.find("ctx->gpr[4] = 0x80030000u;"), std::string::npos) << f;
}

// The word at the address is 0x3C048002, not the expected 0x12345678. The message must show both,
// and no output may be written.
TEST_F(RecompTool, PatchThatDoesNotFindItsWordRefusesTheBuild) {
    int st = 0;
    const std::string msg = translate(toml("[[recompiler.patch]]\nid = \"stale\"\naddress = \"80012390\"\n"
                                           "expected = \"12345678\"\nreplacement = \"0\"\n"),
                                      &st);
    EXPECT_NE(st, 0);
    EXPECT_NE(msg.find("patch stale: expected 0x12345678 at 0x80012390, found 0x3C048002"), std::string::npos)
        << msg;
    EXPECT_FALSE(fs::exists(dir / "out.c"));
}

TEST_F(RecompTool, VsyncQueryEntryOnlyWithItsFiveAddresses) {
    int st = 0;
    std::string msg = translate(toml("", "[load_accel.vsync_query]\nfunc = \"80011D70\"\ncounter_addr = \"80025ED8\"\n"
                                         "gpustat_ptr_addr = \"80024DA0\"\ntimer1_ptr_addr = \"80024DA4\"\n"
                                         "timer1_cache_addr = \"80024DA8\"\n"),
                                &st);
    ASSERT_EQ(st, 0) << msg;
    std::string unit = slurp(dir / "out.c");
    EXPECT_NE(function_text(unit, "func_80011D70")
                  .find("psx_vsync_query_hle_enter(ctx, 0x80011D70u, 0x80025ED8u, 0x80024DA0u, 0x80024DA4u, "
                        "0x80024DA8u)"),
              std::string::npos);
    // The call belongs to the configured function alone, so another function of the same unit must
    // not contain it.
    EXPECT_EQ(function_text(unit, "func_80012390").find("psx_vsync_query_hle_enter"), std::string::npos);
    // The same program without the table rewrites game.toml and out.c, and the call must then be
    // absent from the whole unit.
    msg = translate(toml(""), &st);
    ASSERT_EQ(st, 0) << msg;
    EXPECT_EQ(slurp(dir / "out.c").find("psx_vsync_query_hle_enter"), std::string::npos);
}

TEST_F(RecompTool, UnknownSeedsLineIsRefusedWithItsPlace) {
    const fs::path seeds = dir / "bad.seeds";
    std::ofstream(seeds) << "# fine\nfunc 0x80012390\nfrobnicate 0x80012390\n";
    int st = 0;
    const std::string msg = run(std::string(q(RECOMP_TOOL)) + " game --exe " + q(RECOMP_SHAPES_EXE) + " --seeds " +
                                    q(seeds.string()) + " --out " + q((dir / "out.c").string()),
                                &st);
    EXPECT_NE(st, 0);
    EXPECT_NE(msg.find("bad.seeds:3: unknown seeds line"), std::string::npos) << msg;
}

// The shard form takes the game TOML for its widescreen tables: one that cannot be read refuses
// the run with the file named, and writes nothing.
TEST_F(RecompTool, ShardWithAnUnreadableGameTomlIsRefused) {
    const fs::path out = dir / "shard";
    // The folder is made beforehand so that is_empty can be asked after a refused run.
    fs::create_directories(out);
    for (const fs::path& t : {dir / "missing.toml", dir / "broken.toml"}) {
        // The table header lacks its closing bracket, so this file exists but does not parse;
        // missing.toml is never created.
        if (t.filename() == "broken.toml") std::ofstream(t) << "[game\nname = \"x\"\n";
        int st = 0;
        const std::string msg = run(std::string(q(RECOMP_TOOL)) + " shard --exe " + q(RECOMP_SHAPES_EXE) +
                                        " --out-dir " + q(out.string()) + " --game-toml " + q(t.string()),
                                    &st);
        EXPECT_NE(st, 0) << msg;
        // Finding the text at position 0 means the error line is the first output, with nothing
        // printed before it.
        EXPECT_EQ(msg.rfind("psx_recomp: error: ", 0), 0u) << msg;
        EXPECT_NE(msg.find(t.filename().string()), std::string::npos) << msg;
        EXPECT_TRUE(fs::is_empty(out)) << msg;
    }
}

// Both compilers stop after the object file (-c), so the runtime functions the unit calls need no
// definitions here. With -Werror a single gcc warning fails the test.
TEST_F(RecompTool, GeneratedGameUnitCompilesWithTccAndGcc) {
    int st = 0;
    const std::string msg = translate(toml(""), &st);
    ASSERT_EQ(st, 0) << msg;
    const std::string src = q((dir / "out.c").string()), inc = q(PSX_SOURCE_DIR);
    std::string out = run(std::string(RECOMP_TCC) + " -I" + inc + " -c " + src + " -o " + q((dir / "t.o").string()), &st);
    EXPECT_EQ(st, 0) << out;
    out = run("gcc -std=c11 -Wall -Wextra -Werror -I" + inc + " -c " + src + " -o " + q((dir / "g.o").string()), &st);
    EXPECT_EQ(st, 0) << out;
}

} // namespace

namespace {

// Whole-image discovery of 16384 two-word functions ("jr ra; nop"): every word not yet covered
// becomes an entry, and one entry costs work near its neighbours only. Discovery that
// explores every function again for each new entry takes minutes here; a linear one a fraction
// of a second, so the bound below is loose against a slow or loaded machine.
TEST(RecompDiscovery, WholeImageOfManySmallFunctionsStaysLinear) {
    const fs::path dir = fs::temp_directory_path() / ("recomp_linear_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    std::string exe(2048, '\0');
    // Two words per function make 8 * 16384 = 131072 bytes, so the text runs from 0x80010000 up to
    // 0x80030000.
    const uint32_t n = 16384, size = 8 * n;
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) exe[at + i] = char(v >> (8 * i));
    };
    exe.replace(0, 8, "PS-X EXE");
    // The header fields are the entry at 0x10, the load address at 0x18, the text size at 0x1C and
    // the stack at 0x30.
    put(0x10, 0x80010000u);
    put(0x18, 0x80010000u);
    put(0x1C, size);
    put(0x30, 0x801FFF00u);
    exe.resize(2048 + size, '\0');
    // Writes only the "jr ra" words; the zero bytes from resize already are the nops between them.
    for (uint32_t i = 0; i < n; ++i) put(2048 + 8 * i, 0x03E00008u);
    std::ofstream(dir / "many.exe", std::ios::binary) << exe;
    int st = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string msg = run(std::string(q(RECOMP_TOOL)) + " game --exe " + q((dir / "many.exe").string()) +
                                    " --discovery whole-image --out " + q((dir / "many.c").string()),
                                &st);
    // The time covers the whole child process, including its start and the writing of many.c. It
    // is taken before the folder is deleted, so the clean-up does not count.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Deleted ahead of the assertions, because a failing ASSERT_EQ returns at once and would leave
    // the folder behind.
    fs::remove_all(dir);
    ASSERT_EQ(st, 0) << msg;
    EXPECT_NE(msg.find("psx_recomp: 16384 functions (0 unknown-target stubs)"), std::string::npos) << msg;
    EXPECT_LT(seconds, 15.0);
}

}  // namespace
