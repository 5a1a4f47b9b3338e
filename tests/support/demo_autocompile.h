// The demo booted through the compiled open BIOS with the overlay system wired as the program
// wires it: capture store, automatic capture and the real compile job (python3 running
// compile_overlays.py from the toolchain folder), ticked and polled once per frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct DemoAutocompileOptions {
    std::filesystem::path folder;     // scratch folder: cache/, store/, the job's working folder
    const char* compiler = "gcc";     // "gcc" or "tcc"
    bool autocompile = true;          // false: capture off, no job (the interpreted reference)
    bool wait_for_job = true;         // hold the frame while a capture write or a run is busy (deterministic frames)
    bool pace_60hz = false;           // present frames no faster than 60 per second (the user's road)
    bool stop_at_first_native = false;
    uint32_t frames = 600;
    double job_timeout_s = 120;
};

struct DemoAutocompileRun {
    bool ok = false;                  // the run reached its frame count
    std::string tty;
    uint32_t frame = 0, calls = 0, vram_crc = 0;
    uint64_t native = 0;              // native overlay dispatches during the run
    double first_interp_s = -1;       // wall time of the second part's first (interpreted) call
    double first_native_s = -1;       // wall time of the first native dispatch
    std::string status_json;          // the compile job's status at the end
};

// Paths of the build: the demo's game TOML, disc and maps, the toolchain folder.
struct DemoAutocompilePaths {
    const char* game_toml;
    const char* demo_exe; // the main EXE, whose compiled form (the game unit) the test links
    const char* disc_cue;
    const char* demo_map;
    const char* part2_map;
    const char* toolchain_dir;
    const char* bios_rom;
};

DemoAutocompileRun demo_autocompile_run(const DemoAutocompilePaths& paths, const DemoAutocompileOptions& o);
