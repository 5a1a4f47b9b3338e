// Compile latency of the overlay system: the demo run at 60 frames a second with automatic
// capture and the real compile job, from the first (interpreted) call of its second part to the
// first native call of the shard the job built for it. Each compiler runs in a fresh process.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/process.h"
#include "support/demo_autocompile.h"

namespace {

namespace fs = std::filesystem;

int measure(const char* compiler)
{
    const fs::path dir = fs::temp_directory_path() /
                         ("psx_bench_compile_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    const DemoAutocompilePaths paths = {PSX_DEMO_GAME_TOML, PSX_DEMO_EXE,     PSX_DEMO_DISC_CUE,
                                        PSX_DEMO_MAP,       PSX_PART2_MAP,    PSX_TOOLCHAIN_DIR,
                                        PSX_BINARY_DIR "/host/bios/openbios.bin"};
    DemoAutocompileOptions o;
    o.folder = dir;
    o.compiler = compiler;
    o.wait_for_job = false;
    o.pace_60hz = true;
    o.stop_at_first_native = true;
    o.frames = 60 * 120;
    const DemoAutocompileRun r = demo_autocompile_run(paths, o);
    fs::remove_all(dir);
    if (!r.ok || r.first_interp_s < 0) {
        std::fprintf(stderr, "bench_overlay_compile: no native call with %s: %s\n", compiler, r.status_json.c_str());
        return 1;
    }
    std::printf("bench: overlay_compile_latency%s: %.2f s\n", std::strcmp(compiler, "gcc") == 0 ? "" : "_tcc",
                r.first_native_s - r.first_interp_s);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2) return measure(argv[1]);
    int rc = 0;
    for (const char* compiler : {"gcc", "tcc"}) {
        const char* child[] = {argv[0], compiler, nullptr};
        char out[4096];
        const int status = psx_platform_run(child, nullptr, 300, out, sizeof out);
        for (const char* line = out; *line;) {
            const char* end = std::strchr(line, '\n');
            const size_t n = end ? size_t(end - line) : std::strlen(line);
            if (std::strncmp(line, "bench: ", 7) == 0) std::printf("%.*s\n", int(n), line);
            line += n + (end ? 1 : 0);
        }
        if (status != 0) rc = 1;
    }
    return rc;
}
