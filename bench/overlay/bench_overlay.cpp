// Native overlay code against the dirty-RAM route: the demo's second part (the code it loads
// from its disc at run time) called once per iteration through the dirty-RAM dispatcher, first
// with native execution off (interpreted), then natively from its shard. Release build.
//
// Beside the timed figures, the host instructions per call of each route are counted, not
// timed: the benchmark runs itself under valgrind's callgrind once per route, counting only the
// calls themselves (after a few calls that bind the shard and warm the route).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/callgrind_count.h"

#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/exec/interp_harness.h"
#include "core/bus/memory.h"
#include "core/exec/psx_exe.h"
#include "overlay/overlay.h"
#include "platform/modules.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kStop = 0x80180000u;
constexpr uint32_t kCall = 0x80120000u;
constexpr int kCalls = 20000;
constexpr int kCountCalls = 2000;  // calls counted per route under callgrind
constexpr int kWarmCalls = 16;     // calls before the counted window

bool load_part2(CPUState* c)
{
    psx_harness_reset(c);
    std::string err;
    auto exe = PSXVarnok::PS1ExeParser::parse_file(PSX_BENCH_PART2_EXE, err);
    if (!exe) return false;
    const uint32_t base = exe->header.load_address();
    for (size_t i = 0; i + 4 <= exe->image.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, exe->image.data() + i, 4);
        psx_write_word(base + uint32_t(i), w);
    }
    return true;
}

// Seconds for `count` calls of the part's entry (the first `warm` of them untimed, and outside
// callgrind's collection when counted); *calls gets the part's own count.
double run(CPUState* c, uint32_t entry, uint32_t s_calls, uint32_t* calls, int count = kCalls, int warm = 0,
           bool counted = false)
{
    psx_write_word(s_calls, 1); // past the first call's kernel print
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < count; ++k) {
        if (k == warm && warm) {
            if (counted) bench_count_toggle();
            t0 = std::chrono::steady_clock::now();
        }
        psx_write_word(kCall, uint32_t(k));
        psx_write_word(kCall + 4, uint32_t(k) * 7u);
        c->gpr[4] = kCall;
        c->gpr[31] = kStop;
        c->gpr[29] = 0x801FF000u;
        uint32_t pc = entry;
        for (int n = 0; n < 64 && pc != kStop; ++n) {
            c->pc = 0;
            if (!dirty_ram_dispatch(c, pc, kStop)) return -1;
            pc = c->pc;
        }
        if (pc != kStop) return -1;
    }
    if (counted) bench_count_toggle();
    *calls = psx_read_word(s_calls);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

uint32_t map_symbol(const char* name)
{
    std::ifstream in(PSX_BENCH_PART2_MAP);
    std::string addr, sym;
    while (in >> addr >> sym)
        if (sym == name) return uint32_t(std::stoul(addr, nullptr, 16));
    return 0;
}

// The shard cache the loader scans, in a fresh temporary root: the demo part's gcc shard.
struct Setup {
    fs::path root;
    uint32_t entry = 0, s_calls = 0;
};

bool set_up(Setup* s, CPUState* c)
{
    std::ifstream st(std::string(PSX_BENCH_SHARD_DIR) + "/stem.txt");
    std::string stem;
    st >> stem;
    s->root = fs::temp_directory_path() / ("psx_bench_overlay_" + std::to_string(getpid()) + "_" +
                                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    const fs::path dir = s->root / "demo" / "gcc" / PSX_MODULE_ARCH / "cg10_e4839529_gc00000000_f0";
    fs::create_directories(dir);
    for (const char* ext : {".so", ".ranges"})
        fs::copy_file(fs::path(PSX_BENCH_SHARD_DIR) / "gcc" / (stem + ext), dir / (stem + ext),
                      fs::copy_options::overwrite_existing);
    s->entry = map_symbol("_start");
    s->s_calls = map_symbol("s_calls");
    g_psx_cps_mode = 1;
    if (!s->entry || !s->s_calls || !load_part2(c)) {
        std::fprintf(stderr, "bench_overlay: cannot load the demo's second part\n");
        return false;
    }
    overlay_loader_init(s->root.c_str(), "demo", 0);
    return true;
}

uint64_t native_count()
{
    uint64_t n = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    return n;
}

// The child under callgrind: one route's calls counted; the part's call count and the native
// calls made in the window go to the report.
int counted_child(bool native, const char* report_path)
{
    CPUState c{};
    Setup s;
    if (!set_up(&s, &c)) return 1;
    overlay_loader_set_native_exec(native ? 1 : 0);
    uint32_t calls = 0;
    const uint64_t n0 = native_count();
    const double t = run(&c, s.entry, s.s_calls, &calls, kWarmCalls + kCountCalls, kWarmCalls, true);
    const uint64_t n = native_count() - n0;
    fs::remove_all(s.root);
    FILE* f = std::fopen(report_path, "w");
    if (!f || t <= 0) return 1;
    std::fprintf(f, "%u %llu\n", calls, static_cast<unsigned long long>(n));
    std::fclose(f);
    return 0;
}

// Host instructions per call of one route; 0 when valgrind is missing, -1 when the run failed.
double counted_per_call(bool native, uint32_t expect_calls)
{
    const CountedRun r = callgrind_run_self({"insns-child", native ? "native" : "interp"});
    if (r.status == CountedRun::kNoValgrind) return 0.0;
    unsigned calls = 0;
    unsigned long long n = 0;
    if (r.status != CountedRun::kOk || std::sscanf(r.report.c_str(), "%u %llu", &calls, &n) != 2 ||
        calls != expect_calls || (native ? n < uint64_t(kWarmCalls + kCountCalls) : n != 0)) {
        std::fprintf(stderr, "bench_overlay: the counted %s run failed (%u calls, %llu native)\n",
                     native ? "native" : "interpreted", calls, n);
        return -1.0;
    }
    return double(r.insns) / kCountCalls;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 3 && !std::strcmp(argv[1], "insns-child")) return counted_child(!std::strcmp(argv[2], "native"), argv[3]);
    // "time" or "insns": one kind of figure only (the timed runs alone take a second).
    const char* which = argc > 1 ? argv[1] : "all";
    const bool timed = std::strcmp(which, "insns") != 0, count = std::strcmp(which, "time") != 0;
    bool failed = false;
    if (timed) {
        CPUState c{};
        Setup s;
        if (!set_up(&s, &c)) return 1;
        overlay_loader_set_native_exec(0);
        uint32_t calls_i = 0, calls_n = 0;
        const double ti = run(&c, s.entry, s.s_calls, &calls_i);
        if (!load_part2(&c)) return 1;
        overlay_loader_set_native_exec(1);
        const uint64_t n0 = native_count();
        const double tn = run(&c, s.entry, s.s_calls, &calls_n);
        const uint64_t n1 = native_count();
        fs::remove_all(s.root);
        if (ti <= 0 || tn <= 0 || calls_i != calls_n || n1 - n0 < uint64_t(kCalls)) {
            std::fprintf(stderr, "bench_overlay: runs failed or disagree (%u/%u calls, %llu native) %s\n", calls_i,
                         calls_n, static_cast<unsigned long long>(n1 - n0), overlay_loader_last_msg());
            return 1;
        }
        std::printf("bench: overlay_interpreted_call: %.1f ns\n", ti * 1e9 / kCalls);
        std::printf("bench: overlay_native_call: %.1f ns\n", tn * 1e9 / kCalls);
        std::printf("bench: overlay_native_speedup: %.2f x\n", ti / tn);
    }
    if (count) {
        // The part counts its own calls from 1 on; each run makes kWarmCalls + kCountCalls.
        const uint32_t expect = 1u + uint32_t(kWarmCalls + kCountCalls);
        const double ni = counted_per_call(false, expect), nn = counted_per_call(true, expect);
        if (ni < 0 || nn < 0) failed = true;
        if (ni == 0 || nn == 0) std::fprintf(stderr, "bench_overlay: valgrind not found: no instruction counts\n");
        if (nn > 0) std::printf("bench: overlay_native_host_insns_per_call: %.0f insns\n", nn);
        if (ni > 0) std::printf("bench: overlay_interpreted_host_insns_per_call: %.0f insns\n", ni);
    }
    return failed ? 1 : 0;
}
