// Game option declarations, the value file, the exit writer, the store hook and the report.
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/game_options.h"
#include "core/bus/memory.h"
#include "tests/config/user_test_util.h"

namespace fs = std::filesystem;
using PSXVarnokV4::GameOptions;
using PSXVarnokV4::load_game_options;
using testing::HasSubstr;
using testing::StartsWith;
using user_test::read_file;
using user_test::TempDir;
using user_test::write_file;

namespace {

GameOptions load_text(const std::string& text) {
    TempDir dir("options");
    write_file(dir / "game_options.toml", text);
    return load_game_options(dir / "game_options.toml");
}

std::string load_error(const std::string& text) {
    try {
        load_text(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

void poke(uint32_t addr, uint8_t v) { memory_get_ram_ptr()[addr & (PSX_RAM_BYTES - 1)] = v; }

std::string report() {
    char buf[8192];
    const int n = game_options_debug_json(buf, sizeof buf);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf));
    return buf;
}

// A store over options at 0x80100000 + 2*i (size 1), names a, b, c ...
struct Store {
    TempDir dir{"optstore"};
    fs::path file = dir / "GAME.options";
    std::vector<uint32_t> addrs;
    std::vector<int32_t> sizes;
    std::vector<std::string> name_text;
    std::vector<const char*> names;

    explicit Store(int n) {
        for (int i = 0; i < n; ++i) {
            addrs.push_back(0x80100000u + 2u * static_cast<uint32_t>(i));
            sizes.push_back(1);
            name_text.push_back(std::string(1, static_cast<char>('a' + i)));
            poke(addrs.back(), 0);
            poke(addrs.back() + 1, 0);
        }
        for (const auto& s : name_text) names.push_back(s.c_str());
    }
    void configure(const int32_t* minima = nullptr, const int32_t* maxima = nullptr) {
        game_options_configure(file.c_str(), addrs.data(), sizes.data(), names.data(), minima,
                               maxima, static_cast<int32_t>(addrs.size()));
    }
};

}  // namespace

TEST(GameOptionDeclarations, MissingFileOrPathGivesNoOptions) {
    TempDir dir("options");
    EXPECT_TRUE(load_game_options(fs::path()).empty());
    EXPECT_TRUE(load_game_options(dir / "game_options.toml").empty());
    EXPECT_TRUE(load_text("# nothing declared\n[other]\nx = 1\n").empty());
}

TEST(GameOptionDeclarations, ReadsEveryField) {
    const GameOptions opts = load_text(
        "[[option]]\nname = \"volume\"\naddr = \"0x800F1234\"\nsize = 1\ninit_store_pc = \"80012340\"\n"
        "min = -3\nmax = 9\n\n"
        "[[option]]\nname = \"speed\"\naddr = \"1F800010\"\nsize = 2\nmin = 4\n\n"
        "[[option]]\nname = \"big\"\naddr = \"0\"\nsize = 2\nmax = 8589934592\n");
    ASSERT_EQ(opts.size(), 3u);
    EXPECT_EQ(opts[0].name, "volume");
    EXPECT_EQ(opts[0].addr, 0x800F1234u);
    EXPECT_EQ(opts[0].size, 1);
    EXPECT_EQ(opts[0].init_store_pc, 0x80012340u);
    EXPECT_TRUE(opts[0].has_range);
    EXPECT_EQ(opts[0].min, -3);
    EXPECT_EQ(opts[0].max, 9);
    // min without max: no range, and min keeps 0.
    EXPECT_EQ(opts[1].name, "speed");
    EXPECT_EQ(opts[1].addr, 0x1F800010u);
    EXPECT_EQ(opts[1].size, 2);
    EXPECT_EQ(opts[1].init_store_pc, 0u);
    EXPECT_FALSE(opts[1].has_range);
    EXPECT_EQ(opts[1].min, 0);
    EXPECT_EQ(opts[1].max, 0);
    EXPECT_TRUE(opts[2].has_range);
    EXPECT_EQ(opts[2].max, 8589934592LL);
}

TEST(GameOptionDeclarations, RefusedWithOurTexts) {
    struct Row {
        const char* toml;
        const char* text;
    };
    const Row rows[] = {
        {"[[option]]\nname = \"volume\"\naddr = \"800F0000\"\nsize = 3\n",
         "game_options [[option]] 'volume' size must be 1 or 2: 3"},
        {"[[option]]\nname = \"volume\"\naddr = \"800F0000\"\nsize = 0\n",
         "game_options [[option]] 'volume' size must be 1 or 2: 0"},
        {"[[option]]\nname = \"volume\"\naddr = \"800F0000\"\nsize = 1\nmin = 9\nmax = 5\n",
         "game_options 'volume' max (5) < min (9)"},
        {"[[option]]\nname = \"neg\"\naddr = \"800F0000\"\nsize = 2\nmax = -1\n",
         "game_options 'neg' max (-1) < min (0)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(load_error(r.toml), r.text);
    }
}

TEST(GameOptionDeclarations, HexFieldsNameTheirContext) {
    struct Row {
        const char* toml;
        const char* prefix;
    };
    const Row rows[] = {
        {"[[option]]\nname = \"volume\"\naddr = \"xyz\"\nsize = 1\n",
         "config field 'game_options [[option]] 'volume' addr': expected hex string, got 'xyz' ("},
        {"[[option]]\nname = \"volume\"\naddr = \"800F0000\"\nsize = 1\ninit_store_pc = \"\"\n",
         "config field 'game_options 'volume' init_store_pc': expected hex string, got '' ("},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.prefix);
        EXPECT_THAT(load_error(r.toml), StartsWith(r.prefix));
    }
}

TEST(GameOptionDeclarations, TomlReaderErrorsPropagate) {
    // Missing or mistyped keys and broken syntax are the TOML reader's errors.
    for (const char* text : {
             "[[option]]\naddr = \"800F0000\"\nsize = 1\n",          // no name
             "[[option]]\nname = \"v\"\nsize = 1\n",                  // no addr
             "[[option]]\nname = \"v\"\naddr = \"800F0000\"\n",       // no size
             "[[option]]\nname = \"v\"\naddr = 0x800F0000\nsize = 1\n",  // addr not a string
             "[[option]]\nname = \"v\"\naddr = \"1\"\nsize = \"1\"\n",
             "[[option]]\nname = \"v\"\naddr = \"1\"\nsize = 1\nmax = 1.5\n",
             "option = 5\n", "option = [1, 2]\n", "[[option]\n"}) {
        SCOPED_TRACE(text);
        EXPECT_NE(load_error(text), "(no error)");
    }
}

TEST(GameOptionStore, ValueFileLines) {
    struct Row {
        const char* what;
        std::string file;
        std::vector<int> valid;         // per option a..d: 1 accepted
        std::vector<uint32_t> loaded;   // per option, when valid
        int matched;
        int rejected;
    };
    const std::string long_junk(255, 'A');
    const Row rows[] = {
        {"decimal, hex, octal, sign", "a=12\nb=0x10\nc=010\nd=  -5\n", {1, 1, 1, 1}, {12, 16, 8, 0xFFFFFFFBu}, 4, 0},
        {"comments, blanks, no =", "# a=1\n\n\rb=2\nc 3\nd=4\n", {0, 0, 0, 1}, {0, 0, 0, 4}, 1, 0},
        {"blank before = does not match", "a =5\n a=6\n", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
        {"case matters", "A=5\n", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
        {"no digits is 0, junk after digits ignored", "a=\nb=7x\n", {1, 1, 0, 0}, {0, 7, 0, 0}, 2, 0},
        {"saturates to int32", "a=99999999999\nb=-99999999999\n", {1, 1, 0, 0}, {0x7FFFFFFFu, 0x80000000u, 0, 0}, 2, 0},
        {"repeat: counted twice, later wins", "a=1\na=2\n", {1, 0, 0, 0}, {2, 0, 0, 0}, 2, 0},
        {"format_version 1 accepted", "format_version=1\nb=3\n", {0, 1, 0, 0}, {0, 3, 0, 0}, 1, 0},
        {"unknown names ignored", "zz=1\nformat=9\n", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
        {"long lines read in 255-character pieces", long_junk + "c=9\n", {0, 0, 1, 0}, {0, 0, 9, 0}, 1, 0},
        {"CRLF lines", "a=3\r\nb=4\r\n", {1, 1, 0, 0}, {3, 4, 0, 0}, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Store s(4);
        write_file(s.file, r.file);
        s.configure();
        const std::string json = report();
        EXPECT_THAT(json, HasSubstr("\"fopen\":1"));
        EXPECT_THAT(json, HasSubstr("\"matched\":" + std::to_string(r.matched) + ","));
        EXPECT_THAT(json, HasSubstr("\"rejected\":" + std::to_string(r.rejected) + ","));
        EXPECT_THAT(json, HasSubstr(std::string("\"have_file\":") + (r.matched > 0 ? "1" : "0")));
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const uint32_t probe = 0xABCDu;
            const uint32_t got = psx_game_option_store(s.addrs[i], probe);
            EXPECT_EQ(got, r.valid[i] && r.matched > 0 ? r.loaded[i] : probe);
        }
    }
}

TEST(GameOptionStore, RangesRejectAndCount) {
    Store s(2);
    write_file(s.file, "a=11\nb=-1\na=10\n");
    const int32_t mins[] = {0, 0};
    const int32_t maxs[] = {10, 5};
    s.configure(mins, maxs);
    const std::string json = report();
    EXPECT_THAT(json, HasSubstr("\"matched\":1,\"rejected\":2,"));
    EXPECT_EQ(psx_game_option_store(s.addrs[0], 77), 10u);
    EXPECT_EQ(psx_game_option_store(s.addrs[1], 77), 77u);
}

TEST(GameOptionStore, TooNewFormatAbandonsTheFile) {
    Store s(2);
    write_file(s.file, "format_version=2\na=1\nb=2\n");
    s.configure();
    const std::string json = report();
    EXPECT_THAT(json, HasSubstr("\"have_file\":0,\"fopen\":1,\"matched\":0,\"rejected\":0,\"version_rejected\":1,"));
    EXPECT_EQ(psx_game_option_store(s.addrs[0], 5), 5u);

    // Abandoned mid-file: values before the version line are counted but still unused.
    write_file(s.file, "a=1\nformat_version=3\nb=2\n");
    s.configure();
    EXPECT_THAT(report(), HasSubstr("\"have_file\":0,"));
    EXPECT_EQ(psx_game_option_store(s.addrs[0], 5), 5u);
}

TEST(GameOptionStore, HookMatchesOnLow29BitsAndFirstOption) {
    Store s(2);
    s.addrs[1] = s.addrs[0];  // two options on one address: the first decides
    write_file(s.file, "b=9\n");
    s.configure();
    EXPECT_EQ(psx_game_option_store(0x80100000u, 3), 3u);  // a has no value
    write_file(s.file, "a=4\n");
    s.configure();
    EXPECT_EQ(psx_game_option_store(0x00100000u, 3), 4u);
    EXPECT_EQ(psx_game_option_store(0xA0100000u, 3), 4u);
    EXPECT_EQ(psx_game_option_store(0x80100001u, 3), 3u);
}

TEST(GameOptionStore, AbsentFileAndStoreOff) {
    Store s(1);
    s.configure();
    EXPECT_THAT(report(), HasSubstr("\"count\":1,\"have_file\":0,\"fopen\":0,"));
    game_options_save_now();  // all zero and nothing loaded: no file appears
    EXPECT_FALSE(fs::exists(s.file));

    game_options_configure(s.file.c_str(), s.addrs.data(), s.sizes.data(), s.names.data(), nullptr,
                           nullptr, 0);
    poke(s.addrs[0], 5);
    game_options_save_now();
    EXPECT_FALSE(fs::exists(s.file));
    EXPECT_EQ(report(), "{\"count\":0,\"have_file\":0,\"fopen\":0,\"matched\":0,\"rejected\":0,"
                        "\"version_rejected\":0,\"format_version\":1,\"path\":\"" + s.file.string() +
                        "\",\"fields\":[]}");
}

TEST(GameOptionStore, ExitWriterText) {
    Store s(3);
    s.sizes[1] = 2;
    s.sizes[2] = 7;  // any size but 2 is one byte
    s.configure();
    poke(s.addrs[1], 0x34);
    poke(s.addrs[1] + 1, 0x12);
    poke(s.addrs[2], 0xFF);
    poke(s.addrs[2] + 1, 0x77);
    game_options_save_now();
    EXPECT_EQ(read_file(s.file),
              "# Persistent game options (issue #5). Written by the runtime on exit.\n"
              "format_version=1\na=0\nb=4660\nc=255\n");
}

TEST(GameOptionStore, LoadedFileIsRewrittenEvenWithZeros) {
    Store s(1);
    write_file(s.file, "a=3\n");
    s.configure();
    game_options_save_now();
    EXPECT_EQ(read_file(s.file),
              "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\na=0\n");
}

TEST(GameOptionStore, LongNamesAreCutTo31AndNullsBecomeF) {
    TempDir dir("optstore");
    const fs::path file = dir / "x.options";
    const std::string name40(40, 'n');
    const std::string name31(31, 'n');
    write_file(file, name31 + "=7\nf=2\n");
    const uint32_t addrs[] = {0x80100100u, 0x80100102u};
    const int32_t sizes[] = {1, 1};
    const char* names[] = {name40.c_str(), nullptr};
    poke(addrs[0], 1);
    poke(addrs[1], 0);
    game_options_configure(file.c_str(), addrs, sizes, names, nullptr, nullptr, 2);
    EXPECT_EQ(psx_game_option_store(addrs[0], 0), 7u);
    EXPECT_EQ(psx_game_option_store(addrs[1], 0), 2u);
    game_options_save_now();
    EXPECT_EQ(read_file(file), "# Persistent game options (issue #5). Written by the runtime on exit.\n"
                               "format_version=1\n" + name31 + "=1\nf=0\n");
    game_options_configure(nullptr, addrs, sizes, names, nullptr, nullptr, 2);  // off again
    EXPECT_THAT(report(), StartsWith("{\"count\":0,"));
}

TEST(GameOptionStore, OnlyTheFirst32Options) {
    TempDir dir("optstore");
    const fs::path file = dir / "x.options";
    std::vector<uint32_t> addrs;
    std::vector<int32_t> sizes(40, 1);
    std::vector<std::string> text;
    std::vector<const char*> names;
    for (int i = 0; i < 40; ++i) {
        addrs.push_back(0x80110000u + static_cast<uint32_t>(i));
        text.push_back("o" + std::to_string(i));
        poke(addrs.back(), static_cast<uint8_t>(i + 1));
    }
    for (const auto& t : text) names.push_back(t.c_str());
    game_options_configure(file.c_str(), addrs.data(), sizes.data(), names.data(), nullptr, nullptr, 40);
    EXPECT_THAT(report(), StartsWith("{\"count\":32,"));
    game_options_save_now();
    const std::string out = read_file(file);
    EXPECT_THAT(out, HasSubstr("\no31=32\n"));
    EXPECT_THAT(out, testing::Not(HasSubstr("o32=")));
}

TEST(GameOptionStore, ReportTextAndTruncation) {
    TempDir dir("optstore");
    const std::string path = (dir / "dir\\odd.options").string();
    write_file(path, "vol=3\nq\"t=1\n");
    const uint32_t addrs[] = {0x800F0010u, 0x800F0012u};
    const int32_t sizes[] = {2, 1};
    const char* names[] = {"vol", "q\"t"};
    const int32_t mins[] = {-5, INT32_MIN};
    const int32_t maxs[] = {100, INT32_MAX};
    poke(0x800F0010u, 0x02);
    poke(0x800F0011u, 0x01);
    poke(0x800F0012u, 0x09);
    game_options_configure(path.c_str(), addrs, sizes, names, mins, maxs, 2);
    std::string want_path = path;
    for (char& c : want_path)
        if (c == '\\') c = '/';
    const std::string expected =
        "{\"count\":2,\"have_file\":1,\"fopen\":1,\"matched\":2,\"rejected\":0,\"version_rejected\":0,"
        "\"format_version\":1,\"path\":\"" + want_path + "\",\"fields\":["
        "{\"name\":\"vol\",\"addr\":\"0x800F0010\",\"size\":2,\"min\":-5,\"max\":100,\"loaded\":3,"
        "\"valid\":1,\"cur\":258},"
        "{\"name\":\"q\\\"t\",\"addr\":\"0x800F0012\",\"size\":1,\"min\":-2147483648,"
        "\"max\":2147483647,\"loaded\":1,\"valid\":1,\"cur\":9}]}";
    EXPECT_EQ(report(), expected);

    char small[40];
    std::memset(small, 'X', sizeof small);
    EXPECT_EQ(game_options_debug_json(small, sizeof small), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(small), expected.substr(0, sizeof small - 1));
    EXPECT_EQ(game_options_debug_json(nullptr, 0), static_cast<int>(expected.size()));
}

TEST(GameOptionStore, PathTooLongForTheStoreLeavesItOff) {
    Store s(1);
    s.configure();
    ASSERT_THAT(report(), StartsWith("{\"count\":1,"));
    const std::string long_path = (s.dir / std::string(1100, 'p')).string();
    const int32_t size = 1;
    const char* name = "a";
    game_options_configure(long_path.c_str(), s.addrs.data(), &size, &name, nullptr, nullptr, 1);
    EXPECT_THAT(report(), StartsWith("{\"count\":0,"));
}
