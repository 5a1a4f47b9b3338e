// psx_demo: runs a guest PS-X EXE (by default the demo program built with this tree) under the
// interpreter with the full cycle model, then prints what the guest wrote to its TTY, its exit
// value, and the instructions and guest cycles it took.
//
//   psx_demo [--max-instructions N] [path/to/program.exe]
//
// N = 0 runs without a budget.
// Exit status 0 when the guest returned 0 from main, 1 otherwise.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/exec/interp_harness.h"
#include "core/psx_abi.h"
#include "core/exec/psx_exe.h"
#include "platform/path_text.h"

#ifndef PSX_DEMO_EXE_PATH
#error "PSX_DEMO_EXE_PATH must name the demo program built with this tree"
#endif

namespace {

// Generous for the demo (a few million instructions) while still ending a runaway guest.
constexpr uint64_t kDefaultBudget = 2000000000ull;

int usage() {
    std::fprintf(stderr, "usage: psx_demo [--max-instructions N] [program.exe]\n");
    return 1;
}

const char* status_text(int status) {
    switch (status) {
    case PSX_HARNESS_EXITED: return "exited";
    case PSX_HARNESS_BUDGET: return "instruction budget used up";
    case PSX_HARNESS_UNSUPPORTED: return "unsupported instruction";
    case PSX_HARNESS_BAD_EXE: return "program refused";
    case PSX_HARNESS_STOPPED: return "control left RAM";
    default: return "unknown stop";
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string path = PSX_DEMO_EXE_PATH;
    uint64_t budget = kDefaultBudget;
    bool have_path = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max-instructions") == 0) {
            if (i + 1 >= argc) return usage();
            errno = 0;
            char* end = nullptr;
            unsigned long long v = std::strtoull(argv[++i], &end, 0);
            if (errno || end == argv[i] || *end) return usage();
            budget = v;
        } else if (argv[i][0] == '-' || have_path) {
            return usage();
        } else {
            path = argv[i];
            have_path = true;
        }
    }

    // The reader's text says why a file is refused; the harness only says that it was.
    std::string error;
    auto exe = PSXVarnok::PS1ExeParser::parse_file(psx_path(path), error);
    if (!exe) {
        std::fprintf(stderr, "psxvarnok: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    if (!error.empty()) std::fprintf(stderr, "psxvarnok: %s: %s\n", path.c_str(), error.c_str());

    static CPUState ctx;
    if (!psx_harness_load_exe_file(&ctx, path.c_str())) {
        std::fprintf(stderr, "psxvarnok: %s: could not be loaded\n", path.c_str());
        return 1;
    }
    PsxHarnessResult r = psx_harness_run(&ctx, budget);

    uint32_t tty_len = 0;
    const char* tty = psx_harness_tty(&tty_len);
    std::printf("psxvarnok: demo: %s\n", path.c_str());
    std::printf("---- guest TTY ----\n");
    if (tty && tty_len) std::fwrite(tty, 1, tty_len, stdout);
    if (tty_len && tty[tty_len - 1] != '\n') std::printf("\n");
    std::printf("---- end of TTY ----\n");
    if (r.status == PSX_HARNESS_EXITED) {
        std::printf("exit value: %" PRId32 "\n", r.exit_code);
    } else {
        std::printf("stopped: %s at pc 0x%08" PRIX32, status_text(r.status), r.final_pc);
        if (r.status == PSX_HARNESS_UNSUPPORTED)
            std::printf(" (word 0x%08" PRIX32 "%s%s)", r.unsupported_insn, r.unsupported_reason ? ": " : "",
                        r.unsupported_reason ? r.unsupported_reason : "");
        std::printf("\n");
    }
    std::printf("instructions: %" PRIu64 "\n", r.instructions);
    std::printf("guest cycles: %" PRIu64 "\n", r.cycles);
    std::fflush(stdout);
    return r.status == PSX_HARNESS_EXITED && r.exit_code == 0 ? 0 : 1;
}
