// Native overlay code against the dirty-RAM route: the demo's second part (the code it loads
// from its disc at run time) called once per iteration through the dirty-RAM dispatcher, first
// with native execution off (interpreted), then natively from its shard. Release build.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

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

// Seconds for kCalls calls of the part's entry; *calls gets the part's own count.
double run(CPUState* c, uint32_t entry, uint32_t s_calls, uint32_t* calls)
{
    psx_write_word(s_calls, 1); // past the first call's kernel print
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < kCalls; ++k) {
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

}  // namespace

int main()
{
    std::ifstream st(std::string(PSX_BENCH_SHARD_DIR) + "/stem.txt");
    std::string stem;
    st >> stem;
    const fs::path root = fs::temp_directory_path() / ("psx_bench_overlay_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    const fs::path dir = root / "demo" / "gcc" / PSX_MODULE_ARCH / "cg10_e4839529_gc00000000_f0";
    fs::create_directories(dir);
    for (const char* ext : {".so", ".ranges"})
        fs::copy_file(fs::path(PSX_BENCH_SHARD_DIR) / "gcc" / (stem + ext), dir / (stem + ext),
                      fs::copy_options::overwrite_existing);
    const uint32_t entry = map_symbol("_start"), s_calls = map_symbol("s_calls");
    CPUState c{};
    g_psx_cps_mode = 1;
    if (!entry || !s_calls || !load_part2(&c)) {
        std::fprintf(stderr, "bench_overlay: cannot load the demo's second part\n");
        return 1;
    }
    overlay_loader_init(root.c_str(), "demo", 0);
    overlay_loader_set_native_exec(0);
    uint32_t calls_i = 0, calls_n = 0;
    const double ti = run(&c, entry, s_calls, &calls_i);
    if (!load_part2(&c)) return 1;
    overlay_loader_set_native_exec(1);
    uint64_t n0 = 0, n1 = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &n0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    const double tn = run(&c, entry, s_calls, &calls_n);
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &n1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    fs::remove_all(root);
    if (ti <= 0 || tn <= 0 || calls_i != calls_n || n1 - n0 < uint64_t(kCalls)) {
        std::fprintf(stderr, "bench_overlay: runs failed or disagree (%u/%u calls, %llu native) %s\n", calls_i, calls_n,
                     static_cast<unsigned long long>(n1 - n0), overlay_loader_last_msg());
        return 1;
    }
    std::printf("bench: overlay_interpreted_call: %.1f ns\n", ti * 1e9 / kCalls);
    std::printf("bench: overlay_native_call: %.1f ns\n", tn * 1e9 / kCalls);
    std::printf("bench: overlay_native_speedup: %.2f x\n", ti / tn);
    return 0;
}
