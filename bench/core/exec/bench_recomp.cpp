// Compiled guest code against the interpreter on the same CPU-bound guest program: guest
// cycles per host second over the console's 33,868,800 Hz for each, and their ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/timing/cycles.h"
#include "core/cpu/interp.h"
#include "core/exec/interp_harness.h"
#include "core/bus/memory.h"
#include "core/psx_host_ops.h"

namespace {

constexpr double kConsoleHz = 33868800.0;

// crt0's exit spin: "j ." followed by a nop.
uint32_t exit_spin() {
    const uint8_t* ram = memory_get_ram_ptr();
    // Two words are read at each step, so the bound is on off + 8 to keep the delay slot inside
    // the scanned range.
    for (uint32_t off = 0x10000; off + 8 <= 0x38000; off += 4) {
        uint32_t w, d;
        std::memcpy(&w, ram + off, 4);
        std::memcpy(&d, ram + off + 4, 4);
        // A MIPS jump holds opcode 2 in its top six bits and the target's word index in the lower
        // 26. At off 0x10000 the address 0x80010000 gives index 0x4000, so the word sought is
        // 0x08004000.
        if (w == (0x08000000u | (((0x80000000u | off) >> 2) & 0x3FFFFFFu)) && d == 0) return 0x80000000u | off;
    }
    return 0;
}

// Binary search over the half-open range lo to hi, which relies on the table being sorted by
// masked address. The mask drops the top three bits, so 0x80010000 and 0xA0010000 find the same
// row. An address without a row gives null.
const PsxGameDispatchEntry* find_row(uint32_t pc) {
    uint32_t lo = 0, hi = k_psx_game_dispatch_count;
    const uint32_t key = pc & 0x1FFFFFFFu;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t a = k_psx_game_dispatch[mid].address & 0x1FFFFFFFu;
        if (a == key) return &k_psx_game_dispatch[mid];
        if (a < key) lo = mid + 1; else hi = mid;
    }
    return nullptr;
}

// ok starts false and is set at the end of a run, so an early return reports failure without
// further work.
struct Run {
    bool ok = false;
    uint64_t cycles = 0;
    double seconds = 0;
    int32_t exit_code = 0;
};

Run run_compiled() {
    Run r;
    CPUState c{};
    if (!psx_harness_load_exe_file(&c, PSX_RECOMP_BENCH_EXE)) return r;
    const uint32_t stop = exit_spin();
    // The counter is read as a baseline because the result is a difference, not an absolute count.
    const uint64_t c0 = psx_get_cycle_count();
    uint32_t pc = c.pc;
    const auto t0 = std::chrono::steady_clock::now();
    // The spin address is compared before the lookup, so the endless jump itself is not
    // dispatched.
    while (pc != stop) {
        const PsxGameDispatchEntry* row = find_row(pc);
        if (!row) {
            std::fprintf(stderr, "bench_recomp: no compiled row for 0x%08X\n", pc);
            return r;
        }
        // The row's function gets its starting point through c.pc and leaves the next guest
        // address there, which drives the following lookup.
        c.pc = row->resume_pc;
        row->fn(&c);
        pc = c.pc;
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Flushing comes before the second counter read, so batched cycles are counted, and after the
    // clock is stopped, so the flush adds no host time.
    psx_cyc_batch_flush();
    r.cycles = psx_get_cycle_count() - c0;
    uint32_t v;
    // The result is taken straight from guest RAM, because this path stops at the spin without a
    // harness result to read it from. main compares it with the interpreter's exit code.
    std::memcpy(&v, memory_get_ram_ptr() + 0x9008, 4);
    r.exit_code = static_cast<int32_t>(v);
    r.ok = true;
    return r;
}

// Loads the same executable afresh, so nothing the compiled run left in its CPU state carries
// over. Ending in a state other than PSX_HARNESS_EXITED, such as by using up the limit, leaves ok
// false.
Run run_interpreted() {
    Run r;
    CPUState c{};
    if (!psx_harness_load_exe_file(&c, PSX_RECOMP_BENCH_EXE)) return r;
    const auto t0 = std::chrono::steady_clock::now();
    const PsxHarnessResult h = psx_harness_run(&c, 2'000'000'000ull);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cycles = h.cycles;
    r.exit_code = h.exit_code;
    r.ok = h.status == PSX_HARNESS_EXITED;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    int passes = argc > 1 ? std::atoi(argv[1]) : 5;
    // atoi yields 0 for text that is not a number, so such an argument means one pass.
    if (passes < 1) passes = 1;
    double best_c = 0, best_i = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const Run co = run_compiled();
        const Run in = run_interpreted();
        if (!co.ok || !in.ok) {
            std::fprintf(stderr, "bench_recomp: a run did not finish\n");
            return 1;
        }
        if (co.exit_code != in.exit_code) {
            std::fprintf(stderr, "bench_recomp: results differ (compiled %d, interpreted %d)\n", co.exit_code,
                         in.exit_code);
            return 1;
        }
        if (pass == 0)
            std::fprintf(stderr, "bench_recomp: %llu cycles compiled, %llu interpreted, result %d\n",
                         static_cast<unsigned long long>(co.cycles), static_cast<unsigned long long>(in.cycles),
                         co.exit_code);
        // For example, 338,688,000 cycles in 0.5 s are 677,376,000 a second, a factor of 20.
        const double fc = static_cast<double>(co.cycles) / co.seconds / kConsoleHz;
        const double fi = static_cast<double>(in.cycles) / in.seconds / kConsoleHz;
        // The two maxima are kept separately, so the final ratio may pair figures from different
        // passes.
        if (fc > best_c) best_c = fc;
        if (fi > best_i) best_i = fi;
    }
    std::printf("bench: compiled_realtime_factor: %.2f x\n", best_c);
    std::printf("bench: interp_realtime_factor_same_run: %.2f x\n", best_i);
    std::printf("bench: interp_vs_compiled_speedup: %.2f x\n", best_c / best_i);
    return 0;
}
