// The shard loader against the fixture shards (the overlay fixture in the shard form, built by
// gcc and by tcc): native runs against the interpreter, revalidation after a changed byte, the
// self-modification guard, the binding refusals with their messages, the loading rules, the
// cache inventory and the shadow diff. The loader keeps every shard it bound for the life of the
// process, so each case runs in a process of its own, forked from the program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/exec/code_guard.h"
#include "core/exec/fntrace.h"
#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/bus/memory.h"
#include "core/exec/psx_exe.h"
#include "core/exec/recomp_run.h"
#include "diagnostics/rings.h"
#include "gpu/pgxp.h"
#include "overlay/overlay.h"
#include "platform/modules.h"
#include "support/core_bus_bios.h"
#include "support/dispatch_machine.h"
#include "support/own_process.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kStop = 0x80180000u;   // return address of the host's calls: never executed
constexpr uint32_t kBuf = 0x80120000u;    // ovl_main's buffer
constexpr const char* kCgDir = "cg10_e4839529_gc00000000_f0";

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spill(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string stem() { return slurp(fs::path(OVL_SHARD_DIR) / "stem.txt"); }

uint32_t sym(const char* name) { return recomp_test::symbol_address(OVL_FIXTURE_EXE, name); }

struct Outcome {
    std::vector<uint32_t> buf;
    uint32_t gpr[32], hi, lo;
    uint64_t cycles;
};

class Shard : public ::testing::Test {
protected:
    CPUState c{};
    fs::path root;

    void SetUp() override
    {
        dispatch_test::reset(&c);
        g_psx_cps_mode = 1;
        root = core_bus_test::make_temp_dir("overlay_cache");
        load_image();
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }

    fs::path toolchain_dir(const char* tc) const { return root / "game" / tc / PSX_MODULE_ARCH / kCgDir; }

    // Copies the fixture shard of one toolchain (or its wrong build) into the cache.
    fs::path install(const char* tc, const char* from = nullptr, const char* shard_dir = OVL_SHARD_DIR)
    {
        const fs::path dir = toolchain_dir(tc);
        fs::create_directories(dir);
        const fs::path src = fs::path(shard_dir) / (from ? from : tc);
        for (const char* ext : {".so", ".ranges"}) fs::copy_file(src / (stem() + ext), dir / (stem() + ext));
        return dir / (stem() + ".so");
    }
    // The interface marker: the sweep then loads nothing, so binding meets each file first.
    void mark_swept(const char* tc) { spill(toolchain_dir(tc) / ".abi_00000016.ok", ""); }

    void init() { overlay_loader_init(root.c_str(), "game", 0); }

    void load_image()
    {
        std::string err;
        auto exe = PSXVarnok::PS1ExeParser::parse_file(OVL_FIXTURE_EXE, err);
        ASSERT_TRUE(exe) << err;
        const uint32_t base = exe->header.load_address();
        for (size_t i = 0; i + 4 <= exe->image.size(); i += 4) {
            uint32_t w;
            std::memcpy(&w, exe->image.data() + i, 4);
            psx_write_word(base + uint32_t(i), w);
        }
    }

    void fill_buffer(const std::vector<uint32_t>& words)
    {
        for (size_t i = 0; i < words.size(); ++i) psx_write_word(kBuf + 4 * uint32_t(i), words[i]);
    }

    // Calls entry with a0/a1 set and the return address kStop, through the dirty-RAM dispatcher.
    uint32_t call(uint32_t entry, uint32_t a0, uint32_t a1 = 0)
    {
        c.gpr[4] = a0;
        c.gpr[5] = a1;
        c.gpr[31] = kStop;
        c.gpr[29] = 0x801FF000u;
        uint32_t pc = entry;
        for (int n = 0; n < 10000 && pc != kStop; ++n) {
            c.pc = 0;
            if (!dirty_ram_dispatch(&c, pc, kStop)) break;
            pc = c.pc;
        }
        return pc;
    }

    Outcome main_run()
    {
        fill_buffer({0, 7, 0, 0, 0x80000000u, 0xFFFFFFFFu, 0, 0});
        // ovl_div(INT_MIN, -1) first; the sum's words and the unaligned words follow.
        for (uint32_t i = 0; i < 8; ++i) psx_write_word(kBuf + 128 + 4 * i, 0x01020304u * (i + 3) ^ 0xF0F0u);
        for (uint32_t i = 0; i < 4; ++i) psx_write_word(kBuf + 256 + 4 * i, 0x89ABCDEFu + 0x11111111u * i);
        const uint64_t c0 = psx_get_cycle_count();
        EXPECT_EQ(call(0x80100000u, kBuf), kStop);
        Outcome r;
        r.cycles = psx_get_cycle_count() - c0;
        for (uint32_t i = 0; i < 72; ++i) r.buf.push_back(psx_read_word(kBuf + 4 * i));
        std::memcpy(r.gpr, c.gpr, sizeof r.gpr);
        r.hi = c.hi;
        r.lo = c.lo;
        return r;
    }

    uint64_t native_count()
    {
        uint64_t n = 0;
        overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
        return n;
    }
    std::string msg() const { return overlay_loader_last_msg(); }
};

class ShardToolchain : public Shard, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShardToolchain, NativeRunEqualsTheInterpreter)
{
    test_files::run_in_own_process([&] {
        psx_cyc_set_conservative(1); // cycles agree to the cycle only with every charge applied at once
        install(GetParam());
        init();
        overlay_loader_set_native_exec(0);
        const Outcome interp = main_run();
        EXPECT_EQ(native_count(), 0u);

        dispatch_test::reset(&c);
        load_image();
        overlay_loader_set_native_exec(1);
        const Outcome native = main_run();
        EXPECT_GE(native_count(), 4u) << msg();
        EXPECT_EQ(native.buf, interp.buf);
        for (int r = 1; r < 32; ++r) EXPECT_EQ(native.gpr[r], interp.gpr[r]) << "r" << r;
        EXPECT_EQ(native.hi, interp.hi);
        EXPECT_EQ(native.lo, interp.lo);
        EXPECT_EQ(native.cycles, interp.cycles);
        // The console's answers: INT_MIN / -1 gives LO = INT_MIN, HI = 0 (DIV), XORed with DIVU's.
        EXPECT_EQ(native.buf[2], 0x80000000u ^ (0u << 1));
        EXPECT_EQ(native.buf[3], 0u ^ 0x80000000u);
    });
}

INSTANTIATE_TEST_SUITE_P(Toolchains, ShardToolchain, ::testing::Values("gcc", "tcc"));

TEST_F(Shard, DivideByZeroGivesTheConsoleResults)
{
    test_files::run_in_own_process([&] {
        install("gcc");
        init();
        const uint32_t div = sym("ovl_div");
        const uint64_t before = native_count();
        EXPECT_EQ(call(div, 7, 0), kStop);
        EXPECT_EQ(native_count(), before + 1);
        // DIV 7/0: LO = -1, HI = 7; DIVU 7/0: LO = 0xFFFFFFFF, HI = 7.
        EXPECT_EQ(c.gpr[2], 0xFFFFFFFFu ^ (0xFFFFFFFFu << 1));
        EXPECT_EQ(c.gpr[3], 7u ^ 7u);
        EXPECT_EQ(call(div, uint32_t(-9), 0), kStop);
        EXPECT_EQ(c.gpr[2], 1u ^ (0xFFFFFFFFu << 1));

        // The loader's per-address dumps: the bound candidate and the lazy record it came from.
        char dump[4096], want[64];
        overlay_loader_dump_candidates_at(div, dump, sizeof dump);
        std::snprintf(want, sizeof want, "\"addr\":\"0x%08X\",\"state\":0,", div & 0x1FFFFFFFu);
        EXPECT_NE(std::string(dump).find(want), std::string::npos) << dump;
        EXPECT_NE(std::string(dump).find("\"match\":1"), std::string::npos) << dump;
        overlay_loader_dump_lazy_at(div, dump, sizeof dump);
        EXPECT_EQ(std::string(dump).rfind("{\"recovered_region\":\"0x", 0), 0u) << dump;
        EXPECT_NE(std::string(dump).find("\"loaded\":1,"), std::string::npos) << dump;
        EXPECT_NE(std::string(dump).find("\"match\":1,\"contains\":1}"), std::string::npos) << dump;
    });
}

TEST_F(Shard, ChangedByteIsInterpretedAndTheRestoredByteRevalidates)
{
    test_files::run_in_own_process([&] {
        install("gcc");
        init();
        const uint32_t div = sym("ovl_div");
        EXPECT_EQ(call(div, 100, 7), kStop);
        const uint64_t n1 = native_count();
        EXPECT_EQ(n1, 1u) << msg();
        const uint32_t word = psx_read_word(div + 24); // sll t0, t0, 1
        psx_write_word(div + 24, word | (2u << 6));    // sll t0, t0, 3
        EXPECT_EQ(call(div, 100, 7), kStop);
        EXPECT_EQ(native_count(), n1) << "a changed byte sends the call to the interpreter";
        EXPECT_EQ(c.gpr[2], 14u ^ (14u << 3));
        psx_write_word(div + 24, word);
        EXPECT_EQ(call(div, 100, 7), kStop);
        EXPECT_EQ(native_count(), n1 + 1) << "the restored byte revalidates the candidate";
        EXPECT_EQ(c.gpr[2], 14u ^ (14u << 1));
        uint64_t reval = 0;
        overlay_loader_get_counters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr,
                                    &reval);
        EXPECT_EQ(reval, 1u);
    });
}

// A second boot in the same process clears the code guard's page watch; the loaded shards stay
// bound, so their pages must be watched again: a store into the code after the boot still sends
// the call to the interpreter.
TEST_F(Shard, StoreAfterASecondBootStillInvalidates)
{
    test_files::run_in_own_process([&] {
        install("gcc");
        init();
        const uint32_t div = sym("ovl_div");
        EXPECT_EQ(call(div, 100, 7), kStop);
        const uint64_t n1 = native_count();
        ASSERT_EQ(n1, 1u) << msg();
        for (void (*reset)(void) : {code_guard_reset, dirty_ram_reset_for_boot}) {
            reset();
            load_image();
            const uint64_t n = native_count();
            EXPECT_EQ(call(div, 100, 7), kStop);
            EXPECT_EQ(native_count(), n + 1) << "the reloaded code revalidates";
            const uint32_t word = psx_read_word(div + 24);  // sll t0, t0, 1
            psx_write_word(div + 24, word | (2u << 6));     // sll t0, t0, 3
            EXPECT_EQ(call(div, 100, 7), kStop);
            EXPECT_EQ(native_count(), n + 1) << "a changed byte after the boot is interpreted";
            EXPECT_EQ(c.gpr[2], 14u ^ (14u << 3));
            psx_write_word(div + 24, word);
        }
    });
}

TEST_F(Shard, NativeStoreIntoRunningCodeKillsTheCandidate)
{
    test_files::run_in_own_process([&] {
        install("gcc");
        init();
        const uint32_t poke = sym("ovl_poke");
        EXPECT_EQ(call(poke, 0, poke + 8), kStop); // rewrites its own delay-slot nop with a nop
        char want[96];
        std::snprintf(want, sizeof want, "blacklist self-mod entry 0x%08X (write 0x%08X)", poke, poke + 8);
        EXPECT_EQ(msg(), want);
        const uint64_t n = native_count();
        EXPECT_EQ(call(poke, 0x1234, kBuf), kStop);
        EXPECT_EQ(native_count(), n) << "a dead candidate is interpreted";
        EXPECT_EQ(psx_read_word(kBuf), 0x1234u);
    });
}

// An event recorded while a native overlay function runs carries that function's address and the
// native mode; the same store interpreted is the interpreter's, and from host code static code's.
// The store kicks DMA channel 6, whose start records a DMA_KICK event.
TEST_F(Shard, EventRecordsNameTheRunningOverlayFunction)
{
    test_files::run_in_own_process([&] {
        install("gcc");
        init();
        const uint32_t poke = sym("ovl_poke");
        psx_write_word(0x1F8010F0u, 0x08000000u);  // DPCR: channel 6 enabled
        struct Row {
            const char* what;
            int native;  // -1: the store comes from host code
            uint8_t mode;
            uint32_t ovl;
            const char* text;
        } rows[] = {
            {"native overlay call", 1, 2, poke, "\"mode\":\"NATIVE_OVERLAY\""},
            {"interpreted", 0, 3, 0, "\"mode\":\"INTERP\""},
            {"host code", -1, 1, 0, "\"mode\":\"STATIC\""},
        };
        for (const Row& r : rows) {
            psx_write_word(0x1F8010E0u, kBuf + 0x40);  // MADR
            psx_write_word(0x1F8010E4u, 4);            // BCR: four words
            event_ring_clear();
            const uint64_t n0 = native_count();
            if (r.native < 0) {
                psx_write_word(0x1F8010E8u, 0x11000002u);
            } else {
                overlay_loader_set_native_exec(r.native);
                EXPECT_EQ(call(poke, 0x11000002u, 0x1F8010E8u), kStop) << r.what;
                EXPECT_EQ(native_count() - n0, r.native ? 1u : 0u) << r.what;
            }
            EXPECT_EQ(overlay_loader_get_inprogress(), 0u) << r.what;
            std::vector<EventRingRecord> recs(64);
            recs.resize(event_ring_get(recs.data(), 64));
            const EventRingRecord* kick = nullptr;
            for (const EventRingRecord& e : recs)
                if (e.kind == 5 && e.detail == 6) kick = &e;
            ASSERT_NE(kick, nullptr) << r.what << ": no DMA_KICK of channel 6 among " << recs.size();
            EXPECT_EQ(kick->mode, r.mode) << r.what;
            EXPECT_EQ(kick->overlay, r.ovl) << r.what;
            std::vector<char> json(64 * 512);
            ASSERT_GT(event_ring_dump_json(json.data(), int(json.size()), 64), 0);
            char ovl[40];
            std::snprintf(ovl, sizeof ovl, "\"ovl\":\"0x%08X\"", r.ovl);
            const std::string text(json.data());
            const size_t at = text.find("\"kind\":\"DMA_KICK\"");
            ASSERT_NE(at, std::string::npos) << text;
            const std::string rec = text.substr(at, text.find('}', at) - at);
            EXPECT_NE(rec.find(r.text), std::string::npos) << r.what << ": " << rec;
            EXPECT_NE(rec.find(ovl), std::string::npos) << r.what << ": " << rec;
        }
    });
}

// The instruction-log freeze counts each dispatch of an overlay candidate at its address (the
// dispatcher's own, a call from native overlay code, a jump from interpreted code) and freezes
// the log at the nth; dispatches elsewhere leave the count alone.
TEST_F(Shard, LogFreezeCountsCandidateDispatchesAtItsAddress)
{
    test_files::run_in_own_process([&] {
        install("gcc");
        init();
        const uint32_t div = sym("ovl_div");
        g_insn_freeze_addr = div & 0x1FFFFFFFu;
        g_insn_freeze_nth = 3;
        g_insn_freeze_count = 0;
        g_insn_log_frozen = 0;
        EXPECT_EQ(call(sym("ovl_poke"), 1, kBuf), kStop);
        EXPECT_EQ(call(sym("ovl_sum"), kBuf, 2), kStop);
        EXPECT_EQ(g_insn_freeze_count, 0u) << "other candidates";
        EXPECT_EQ(call(div, 100, 7), kStop);
        EXPECT_EQ(g_insn_freeze_count, 1u) << "the dispatcher's own dispatch";
        EXPECT_EQ(g_insn_log_frozen, 0);
        overlay_loader_set_native_exec(0);
        main_run();  // ovl_main interpreted: its jump to ovl_div
        EXPECT_EQ(g_insn_freeze_count, 2u) << "a jump from interpreted code";
        EXPECT_EQ(g_insn_log_frozen, 0);
        overlay_loader_set_native_exec(1);
        main_run();  // ovl_main native: its call of ovl_div
        EXPECT_EQ(g_insn_freeze_count, 3u) << "a call from native code";
        EXPECT_EQ(g_insn_log_frozen, 1) << "the nth visit freezes the log";
        EXPECT_EQ(call(div, 100, 7), kStop);
        EXPECT_EQ(g_insn_freeze_count, 4u);
        EXPECT_EQ(g_insn_log_frozen, 1);
        g_insn_freeze_addr = 0;
        EXPECT_EQ(call(div, 100, 7), kStop);
        EXPECT_EQ(g_insn_freeze_count, 4u) << "address 0 is off";
    });
}

// With the function-pair log on, each native run the dispatcher makes is logged once with the
// registers before and after it: ovl_div(100, 7) leaves HI 2 and LO 14.
TEST_F(Shard, FunctionPairLogRecordsTheDispatchersNativeRun)
{
    test_files::run_in_fresh_process([&] {
        ::setenv("PSX_OVERLAY_FP_LOG", "1", 1);
        install("gcc");
        init();
        const uint32_t div = sym("ovl_div");
        const uint64_t n = native_count();
        EXPECT_EQ(call(div, 100, 7), kStop);
        ASSERT_EQ(native_count(), n + 1) << msg();
        const fs::path file = root / "fp.json";
        ASSERT_EQ(overlay_loader_write_fp_file(file.c_str()), 1);
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        char want[64];
        std::snprintf(want, sizeof want, "\"addr\":\"0x%08X\",", div & 0x1FFFFFFFu);
        EXPECT_NE(text.find(want), std::string::npos) << text;
        EXPECT_NE(text.find("\"native\":1,"), std::string::npos) << text;
        const size_t in_regs = text.find("\"in_regs\":["), out_regs = text.find("\"out_regs\":[");
        ASSERT_NE(in_regs, std::string::npos);
        ASSERT_NE(out_regs, std::string::npos);
        // r4, r5 of the input; HI, LO (the last two) of the output.
        const std::string ins = text.substr(in_regs, out_regs - in_regs);
        EXPECT_NE(ins.find("\"0x00000064\",\"0x00000007\""), std::string::npos) << ins;
        EXPECT_NE(text.find("\"0x00000002\",\"0x0000000E\"]}]"), std::string::npos) << text.substr(out_regs);
        ::unsetenv("PSX_OVERLAY_FP_LOG");
    });
}

// The host table a bound shard is given holds the PGXP hook table in slot 43, as the shard
// itself reads it (the shard's ovl_div hands the slot's pointer back in t0 and t1).
TEST_F(Shard, BoundShardSeesThePgxpHookTableInSlot43)
{
    test_files::run_in_own_process([&] {
        install("gcc", "wrong", OVL_SLOT43_SHARD_DIR);
        init();
        const uint64_t n = native_count();
        EXPECT_EQ(call(sym("ovl_div"), 100, 7), kStop);
        ASSERT_EQ(native_count(), n + 1) << msg();
        // 100 / 7: LO 14, HI 2 from DIV and DIVU alike; v0 = 14 ^ t0, v1 = 2 ^ t1.
        const uint64_t seen = uint64_t(c.gpr[3] ^ 2u) << 32 | (c.gpr[2] ^ 14u);
        EXPECT_EQ(seen, uint64_t(reinterpret_cast<uintptr_t>(pgxp_hooks_table)));
    });
}

TEST_F(Shard, StaleInterfaceShardIsDroppedBySweepWithoutMarker)
{
    test_files::run_in_own_process([&] {
        const fs::path dir = toolchain_dir("gcc");
        install("gcc");
        fs::copy_file(fs::path(OVL_SHARD_DIR) / "stale" / "00200000_DEADBEEF.so", dir / "00200000_DEADBEEF.so");
        ::setenv("PSX_OVERLAY_CACHE_INVENTORY", "1", 1);
        testing::internal::CaptureStderr();
        init();
        const std::string inv = testing::internal::GetCapturedStderr();
        ::unsetenv("PSX_OVERLAY_CACHE_INVENTORY");
        EXPECT_EQ(inv, "overlay cache scan: 1 shared library file(s) indexed [arch=linux-x64]\n  [0] " + stem() +
                           ".so (region=0x00100000, functions=5)\n");
        EXPECT_NE(msg().find("abi preflight: rejected 1 stale shared library, kept 1 in " + dir.string()),
                  std::string::npos)
            << msg();
        EXPECT_FALSE(fs::exists(dir / ".abi_00000016.ok"));
    });
}

TEST_F(Shard, CleanSweepWritesTheMarkerAndInventoryListsGccFirst)
{
    test_files::run_in_own_process([&] {
        install("gcc");
        install("tcc");
        ::setenv("PSX_OVERLAY_CACHE_INVENTORY", "1", 1);
        testing::internal::CaptureStderr();
        init();
        const std::string inv = testing::internal::GetCapturedStderr();
        ::unsetenv("PSX_OVERLAY_CACHE_INVENTORY");
        const std::string line = ".so (region=0x00100000, functions=5)\n";
        EXPECT_EQ(inv, "overlay cache scan: 2 shared library file(s) indexed [arch=linux-x64]\n  [0] " + stem() + line +
                           "  [1] " + stem() + line);
        EXPECT_TRUE(fs::exists(toolchain_dir("gcc") / ".abi_00000016.ok"));
        EXPECT_TRUE(fs::exists(toolchain_dir("tcc") / ".abi_00000016.ok"));
    });
}

// Each case edits the installed manifest; the first dispatch then binds (or refuses) the shard.
struct ManifestEdit {
    const char* id;
    std::string (*edit)(const std::string&);
    // Expected start of the loader's last message; "" = none: a rejected manifest indexes no
    // function and a function that does not match RAM is never chosen, so nothing is bound.
    const char* message;
    bool native;
};

std::string replace_line(const std::string& text, const std::string& prefix, const std::string& line)
{
    std::istringstream in(text);
    std::string out, l;
    while (std::getline(in, l)) out += (l.rfind(prefix, 0) == 0 ? line : l) + "\n";
    return out;
}

const ManifestEdit kEdits[] = {
    {"PairId", [](const std::string& t) { return replace_line(t, "P ", "P 1234"); },
     "shared library/manifest pair mismatch in ", false},
    // Eight zero bytes of the image's padding: the extra function matches RAM, so the shard is chosen.
    {"MissingExport", [](const std::string& t) { return t + "F 80100100 6522DF69\nR 80100100 8\n"; },
     "manifest/export mismatch in ", false},
    {"ShortRange", [](const std::string& t) { return replace_line(t, "R 801000E8", "R 801000E8 2"); },
     "", false},
    {"RangeBeyondRam", [](const std::string& t) { return replace_line(t, "R 801000E8", "R 801000E8 200001"); },
     "", false},
    {"WrongCrc", [](const std::string& t) { return replace_line(t, "F 801000E8", "F 801000E8 12345678"); },
     "", false},
    {"AsBuilt", [](const std::string& t) { return t; }, "loaded ", true},
};

// The loader binds a path only once per process: each case binds in its own.
class ShardManifest : public Shard, public ::testing::WithParamInterface<ManifestEdit> {};

TEST_P(ShardManifest, BindsOrRefusesWithItsMessage)
{
    test_files::run_in_own_process([&] {
        const ManifestEdit& e = GetParam();
        const fs::path so = install("gcc");
        const fs::path ranges = fs::path(so).replace_extension(".ranges");
        spill(ranges, e.edit(slurp(ranges)));
        mark_swept("gcc");
        init();
        EXPECT_EQ(call(sym("ovl_poke"), 5, kBuf), kStop);
        EXPECT_EQ(psx_read_word(kBuf), 5u);
        if (e.message[0]) EXPECT_EQ(msg().rfind(e.message, 0), 0u) << msg();
        else EXPECT_EQ(msg(), "");
        EXPECT_EQ(native_count(), e.native ? 1u : 0u) << msg();
    });
}

INSTANTIATE_TEST_SUITE_P(Edits, ShardManifest, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.id); });

struct Unsafe {
    const char* id;
    void (*prepare)(const fs::path& so);
    const char* reason;
};

void (*s_swap)(const char*) = nullptr;

const Unsafe kUnsafe[] = {
    {"Symlink",
     [](const fs::path& so) {
         const fs::path real = so.parent_path() / "real.bin";
         fs::rename(so, real);
         fs::create_symlink(real, so);
     },
     "is a symbolic link"},
    {"GroupWritable",
     [](const fs::path& so) {
         fs::permissions(so, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::group_write | fs::perms::others_read);
     },
     "is writable by group or others (mode 664)"},
    {"OtherOwner",
     [](const fs::path& so) {
         if (geteuid() == 0) (void)!chown(so.c_str(), 65534, 65534);
     },
     "is owned by another user (uid 65534)"},
    {"SwappedAfterTheCheck",
     [](const fs::path&) {
         s_swap = [](const char* path) {
             const std::string other = std::string(path) + ".new";
             fs::copy_file(path, other);
             fs::rename(other, path);
         };
         psx_module_set_check_hook(s_swap);
     },
     "was replaced while it was being loaded"},
};

class ShardUnsafe : public Shard, public ::testing::WithParamInterface<Unsafe> {};

TEST_P(ShardUnsafe, IsRefusedWithItsReason)
{
    test_files::run_in_own_process([&] {
        const Unsafe& u = GetParam();
        if (std::strcmp(u.id, "OtherOwner") == 0 && geteuid() != 0)
            GTEST_SKIP() << "needs root to hand a file to another user";
        const fs::path so = install("gcc");
        mark_swept("gcc");
        u.prepare(so);
        init();
        EXPECT_EQ(call(sym("ovl_poke"), 9, kBuf), kStop);
        psx_module_set_check_hook(nullptr);
        EXPECT_EQ(psx_read_word(kBuf), 9u);
        EXPECT_EQ(native_count(), 0u);
        EXPECT_EQ(msg(), "refusing shard " + so.string() + ": it " + u.reason);
    });
}

INSTANTIATE_TEST_SUITE_P(Files, ShardUnsafe, ::testing::ValuesIn(kUnsafe),
                         [](const auto& info) { return std::string(info.param.id); });

TEST_F(Shard, PublishedShardBindsOnlyFromInsideTheCacheRoot)
{
    test_files::run_in_own_process([&] {
        fs::create_directories(toolchain_dir("gcc"));
        init();
        const fs::path outside = core_bus_test::make_temp_dir("overlay_outside");
        for (const char* ext : {".so", ".ranges"})
            fs::copy_file(fs::path(OVL_SHARD_DIR) / "gcc" / (stem() + ext), outside / (stem() + ext));
        EXPECT_EQ(overlay_loader_prepare_published((outside / (stem() + ".so")).c_str()), nullptr);
        fs::remove_all(outside);
        const fs::path so = install("gcc");
        void* rec = overlay_loader_prepare_published(so.c_str());
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(overlay_loader_commit_published(rec), 5);
        EXPECT_EQ(call(sym("ovl_poke"), 3, kBuf), kStop);
        EXPECT_EQ(native_count(), 1u);
        rec = overlay_loader_prepare_published(so.c_str());
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(overlay_loader_commit_published(rec), 0) << "a path already loaded is not bound again";
    });
}

TEST_F(Shard, ShadowDiffCatchesAWrongShardAndKeepsItInterpreted)
{
    test_files::run_in_own_process([&] {
        install("gcc", "wrong");
        init();
        overlay_loader_set_diff_mode(1);
        const uint32_t div = sym("ovl_div");
        EXPECT_EQ(call(div, 100, 7), kStop);
        EXPECT_EQ(c.gpr[2], 14u ^ (14u << 1)) << "the interpreter's result stands";
        uint64_t calls = 0, divergences = 0;
        uint32_t captured = 0;
        overlay_loader_get_shadow_summary(&calls, &divergences, &captured);
        EXPECT_EQ(calls, 1u);
        EXPECT_EQ(divergences, 1u);
        EXPECT_EQ(captured, div);
        EXPECT_EQ(overlay_loader_shadow_last_kind(), 2) << "a general register differs";
        // 100 / 7 = 14: t0 = 14 << 1 = 0x1C interpreted, 14 << 2 = 0x38 by the wrong shard, and
        // v0 = 14 ^ t0 = 0x12 against 0x36; HI and LO agree.
        char detail[2048];
        overlay_loader_dump_shadow_detail(detail, sizeof detail);
        char head[64];
        std::snprintf(head, sizeof head, "{\"captured\":1,\"addr\":\"0x%08X\",\"regs\":[", div);
        EXPECT_EQ(std::string(detail).rfind(head, 0), 0u) << detail;
        EXPECT_NE(std::string(detail).find(
                      "{\"r\":2,\"name\":\"v0\",\"native\":\"0x00000036\",\"interp\":\"0x00000012\"}"),
                  std::string::npos) << detail;
        EXPECT_NE(std::string(detail).find(
                      "{\"r\":8,\"name\":\"t0\",\"native\":\"0x00000038\",\"interp\":\"0x0000001C\"}"),
                  std::string::npos) << detail;
        const uint64_t n = native_count();
        EXPECT_EQ(call(div, 100, 7), kStop);
        EXPECT_EQ(c.gpr[2], 14u ^ (14u << 1));
        overlay_loader_get_shadow_summary(&calls, &divergences, nullptr);
        EXPECT_EQ(calls, 1u) << "a diverged candidate is interpreted, not shadowed again";
        EXPECT_EQ(native_count(), n);
    });
}

TEST_F(Shard, ShadowDiffPassesTheRightShard)
{
    test_files::run_in_own_process([&] {
        // Every charge applied at once: the interpreter's multiplier stamps then follow the counter
        // exactly as the shard's flushed ones do.
        psx_cyc_set_conservative(1);
        install("gcc");
        init();
        overlay_loader_set_diff_mode(1);
        const uint32_t div = sym("ovl_div");
        for (int i = 0; i < 3; ++i) EXPECT_EQ(call(div, 100 + i, 7), kStop);
        uint64_t calls = 0, divergences = 0;
        overlay_loader_get_shadow_summary(&calls, &divergences, nullptr);
        EXPECT_EQ(calls, 3u);
        char dump[4096];
        overlay_loader_dump_shadow(dump, sizeof dump);
        EXPECT_EQ(divergences, 0u) << dump;
    });
}

}  // namespace

// Loaded shards stay mapped until the case's process ends, which the leak checker would report.
extern "C" const char* __lsan_default_suppressions() { return "leak:psx_module_open\n"; }
