// Headless boot: the start-up order with a BIOS image and an optional disc, run by the
// scheduler from the reset vector, with the headless front end's per-VBLANK duties. The run
// ends when the guest program writes its exit word or the cycle limit passes.
#pragma once

#include <cstdint>
#include <string>

#include "core/exec/dispatch.h"

struct BootHarnessOptions {
    const char* bios_path = nullptr;    // the ROM file memory_init loads
    const char* disc_path = nullptr;    // optional disc image; null keeps the mount as it was
    const PsxBiosBackend* backend = nullptr; // compiled image to activate; null = the bundled one
    uint64_t cycle_limit = 2'000'000'000ull;
    bool call_tier = true;              // kernel-call hooks wanted
    bool boot_skip = false;             // boot skip wanted (needs a disc)
    bool hle_scheduler = true;          // thread switches through the TCBs, no fibers
    // Mixes SPU audio as the front end's pump does: the guest cycles since the last pump at 768
    // per frame, registered as the mid-frame pump (so it also runs at every 768-cycle boundary
    // while SPUCNT bit 6 is set). Frames rendered are counted in the result.
    bool audio_pump = false;
    // Called at every VBLANK after the front end's duties, with the frame number.
    void (*on_vblank)(uint64_t frame) = nullptr;
    // Optional outputs written after the run (TTY text, 2 MiB RAM, 1 MiB VRAM).
    const char* tty_out = nullptr;
    const char* ram_dump = nullptr;
    const char* vram_dump = nullptr;
};

struct BootHarnessResult {
    bool exited = false;        // the mailbox exit magic appeared
    bool cycle_limit_hit = false;
    bool activated = false;     // the BIOS image was accepted
    int32_t exit_code = 0;
    uint64_t cycles = 0;        // guest cycles from reset to the end of the run
    uint64_t frames = 0;        // VBLANKs presented
    uint64_t audio_frames = 0;  // SPU frames the audio pump rendered
    std::string tty;            // the kernel's TTY ring, oldest byte first
};

BootHarnessResult boot_harness_run(CPUState* ctx, const BootHarnessOptions& opt);

// The registration steps of the boot order for a game unit linked into the program: its tables,
// the text of the PS-X EXE it was translated from as the text guard's reference image, and the
// EXE's entry as the game start. False when the EXE cannot be read or its text does not lie in
// the game text. The image stays registered for the rest of the process.
bool boot_harness_register_game_image(const char* exe_path, const PsxGameDispatchEntry* rows, uint32_t row_count,
                                      const PsxGameCodeRange* ranges, uint32_t range_count);
