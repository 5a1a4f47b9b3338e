// Mod plans and text translation on the roads a user's run takes: resolving and fingerprinting
// a selection of 50 active packages with 2,000 guarded writes (what the launcher's mod page does
// after every change), and the text hook at a guest function dispatch that matches no table entry.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "mods/resolve/mod_resolution.h"
#include "mods/xlate/text_xlate.h"

namespace fs = std::filesystem;
using namespace PSXVarnokV4;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The mask keeps the low four bits, so callers can pass a shifted word without trimming it first.
char hexdig(int v) { return "0123456789ABCDEF"[v & 15]; }

// Writes the word in memory order, low byte first, as the manifest's byte strings need for a
// little-endian guest: 0x80010000 becomes "00000180".
std::string hex_of(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i) {
        s += hexdig(static_cast<int>(v >> (8 * i + 4)));
        s += hexdig(static_cast<int>(v >> (8 * i)));
    }
    return s;
}

void write_package(const fs::path& tree, int n)
{
    // Starting at 100 keeps the ids at three digits for the 50 packages, so sorting them as text
    // gives the same order as sorting by number.
    const std::string id = "pkg-" + std::to_string(100 + n);
    const fs::path dir = tree / id / "1.0.0";
    fs::create_directories(dir);
    std::string m = "format_version = 6\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"Package\"\n"
                    "[[target]]\ngame_id = \"game\"\n";
    // Halving n chains the packages into a tree rooted at pkg-100, which depends on nothing:
    // pkg-107 needs pkg-103, that needs pkg-101, and that needs pkg-100. No cycle can arise,
    // because n / 2 is below n for n above 0.
    if (n > 0) m += "[[dependency]]\nid = \"pkg-" + std::to_string(100 + n / 2) + "\"\n";
    m += "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n";
    m += "[[feature]]\nid = \"tune\"\nname = \"Tune\"\ndefault_enabled = true\n";
    for (int o = 0; o < 4; ++o)
        m += "[[option]]\nfeature = \"tune\"\nid = \"o" + std::to_string(o) +
             "\"\nlabel = \"O\"\ntype = \"integer\"\nmin = 0\nmax = 60000\ndefault = " + std::to_string(100 + o) + "\n";
    for (int p = 0; p < 40; ++p) {
        // The 40 patches of a package take consecutive 8-byte slots and packages follow one
        // another, so no two 4-byte guards overlap. Package 1 starts at 0x80010000 + 320 =
        // 0x80010140.
        const uint32_t address = 0x80010000u + static_cast<uint32_t>((n * 40 + p) * 8);
        // A quarter of the patches take their bytes from an option value and carry an explicit
        // order that runs against their place in the file: p = 20 reads o1 and has order 20, p =
        // 24 reads o2 and has order 16.
        if (p % 4 == 0)
            m += "[[patch]]\nfeature = \"tune\"\ntarget = \"main_exe\"\naddress = " + std::to_string(address) +
                 "\nexpected = \"00000000\"\nreplace_from = { option = \"o" + std::to_string(p / 4 % 4) +
                 "\", encoding = \"u16le\" }\norder = " + std::to_string(40 - p) + "\n";
        else
            m += "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = " + std::to_string(address) +
                 "\nexpected = \"" + hex_of(address) + "\"\nreplace = \"" + hex_of(~address) + "\"\n";
    }
    // The temporary stream closes at the end of this statement, so the manifest is complete on
    // disk before the scan reads it.
    std::ofstream(dir / "manifest.toml") << m;
}

void bench_resolve()
{
    const fs::path root = fs::temp_directory_path() / ("psx_bench_resolve_" + std::to_string(std::random_device{}()));
    for (int n = 0; n < 50; ++n) write_package(root / "installed", n);
    ModPackageManager m(root);
    std::string error;
    // A warning counts as a failure as well as a wrong package count, so that resolve is not timed
    // on a smaller set than intended.
    if (!m.scan(&error) || m.packages.size() != 50 || !m.warnings.empty()) {
        std::fprintf(stderr, "scan failed: %s %s\n", error.c_str(), m.warnings.empty() ? "" : m.warnings[0].c_str());
        fs::remove_all(root);
        return;
    }
    // Gives 17 of the 50 packages (0, 3, ... 48) a chosen value in place of the default 101 for
    // o1, so the plan mixes chosen and default values. 4242 lies inside the option's 0 to 60000
    // range.
    for (int n = 0; n < 50; n += 3) m.selections["pkg-" + std::to_string(100 + n)].features["tune"].values["o1"] = "4242";
    std::vector<double> times;
    for (int run = 0; run < 15; ++run) {
        const auto t = Clock::now();
        const ModResolution plan = m.resolve("game", "", std::string(64, 'a'));
        // The time is taken before the plan is checked and destroyed, which keeps both out of the
        // figure.
        times.push_back(ms_since(t));
        // 50 packages of 40 patches give 2,000 writes; fewer would mean a feature or package
        // dropped out and the time would not be comparable.
        if (!plan.ok || plan.writes.size() != 2000 || plan.packages.size() != 50) {
            std::fprintf(stderr, "resolve failed: %zu writes %s\n", plan.writes.size(),
                         plan.errors.empty() ? "" : plan.errors[0].c_str());
            // Emptying the list makes the function return without a figure, but only after the
            // temporary tree has been removed.
            times.clear();
            break;
        }
    }
    fs::remove_all(root);
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    std::printf("bench: mod_resolve_ms: %.2f ms\n", times[times.size() / 2]);
}

void bench_dispatch()
{
    const fs::path base = fs::temp_directory_path() / ("psx_bench_xlate_" + std::to_string(std::random_device{}()));
    fs::create_directories(base / "translations");
    {
        // The inner block closes the translation table's stream, and so flushes it, before the
        // set-up calls below are given these paths.
        std::vector<char> bios(PSX_BIOS_BYTES, 0);
        std::ofstream(base / "bios.bin", std::ios::binary).write(bios.data(), static_cast<std::streamsize>(bios.size()));
        std::ofstream t(base / "translations" / "game.toml");
        for (int i = 0; i < 2000; ++i) {
            char src[64];
            // The multiplier is odd, so the 2,000 products differ modulo 2^32 and no two entries
            // share a source key; entry 1 gets 9e3779b1 in the middle. The 20 digits fit the
            // buffer easily.
            std::snprintf(src, sizeof src, "834a835e%08x8369", i * 2654435761u);
            t << "[[entry]]\nsrc_hex = \"" << src << "\"\nen = \"Line " << i << "\"\n";
        }
    }
    memory_init((base / "bios.bin").string().c_str());
    text_xlate_init(base.string().c_str(), "en");
    // A call as a text routine sees it: a string no table entry names, a counter, a pointer to
    // a binary record and zero.
    std::memcpy(g_psx_ram + 0x10000, "PRESS START BUTTON", 19);
    // Puts a zero at every fourth byte and non-zero bytes between (byte 7 is 259 cut to 3), so a
    // read from any offset used below meets a zero after at most three bytes.
    for (int i = 0; i < 64; ++i) g_psx_ram[0x20000 + i] = static_cast<uint8_t>(i % 4 ? i * 37 : 0);
    CPUState c{};
    c.gpr[29] = 0x801FFF00;
    const int kCalls = 2000000;
    std::vector<double> times;
    for (int run = 0; run < 7; ++run) {
        const auto t = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            // The argument registers are set again before each call, because the hook gets a
            // pointer to the state and could change them. The two pointers are the guest addresses
            // of the RAM offsets 0x10000 and 0x20000 filled above.
            c.gpr[4] = static_cast<uint32_t>(i & 7);
            c.gpr[5] = 0x80010000u;
            c.gpr[6] = 0x80020000u + static_cast<uint32_t>(i & 15);
            c.gpr[7] = 0;
            text_xlate_on_dispatch(&c, 0x80030000u);
        }
        // Turns milliseconds per run into nanoseconds per call: 100 ms over 2,000,000 calls is 50
        // ns. Resetting the registers is part of that time.
        times.push_back(ms_since(t) * 1e6 / kCalls);
    }
    if (c.gpr[5] != 0x80010000u) std::fprintf(stderr, "xlate: the unmatched text was repointed\n");
    fs::remove_all(base);
    std::sort(times.begin(), times.end());
    std::printf("bench: xlate_dispatch_ns: %.1f ns\n", times[times.size() / 2]);
}

}  // namespace

int main()
{
    bench_resolve();
    bench_dispatch();
    return 0;
}
