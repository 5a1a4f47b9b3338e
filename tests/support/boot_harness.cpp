#include "support/boot_harness.h"
#include "support/bios_boot_runner.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/sched/bios_hooks.h"
#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/dispatch_image.h"
#include "core/exec/fntrace.h"
#include "core/cpu/icache.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "core/exec/psx_exe.h"
#include "core/sched/scheduler.h"
#include "core/timing/timers.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu.h"
#include "guest/bios/openbios_layout.h"
#include "guest/include/psx_mailbox.h"
#include "host/frontend/frontend.h"
#include "host/startup/game_image.h"

namespace {

const BootHarnessOptions* s_opt = nullptr;
uint32_t s_game_entry_pc = 0; // entry of the game image registered for the boots, 0 without one
BootHarnessResult* s_res = nullptr;
uint64_t s_start_cycles = 0;

uint32_t ram32(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return w;
}

bool guest_exited() { return ram32(PSX_MAILBOX_EXIT_MAGIC_ADDR) == PSX_MAILBOX_EXIT_MAGIC; }

// The headless front end's present step: frame counter, the CD-ROM's per-frame call, no
// audio; then the end checks. Ending leaves the scheduler through its stop escape.
void headless_vblank() {
    if (!s_opt) return;
    sdl_vblank_present();
    ++s_res->frames;
    if (s_opt->on_vblank) s_opt->on_vblank(s_frame_count);
    if (guest_exited()) {
        s_res->exited = true;
        psx_request_return_to_lobby();
    }
    if (psx_get_cycle_count() - s_start_cycles >= s_opt->cycle_limit) {
        s_res->cycle_limit_hit = true;
        psx_request_return_to_lobby();
    }
}

// A disc's program reaches RAM by CD-ROM DMA, which marks its pages as loaded code; the
// kernel copies a program embedded in the ROM with plain stores, which the code guard does not
// watch. Marking the embedded program's image the same way gives the dispatcher the same RAM
// for both boots, so its code outside the game text window runs as the program's.
void mark_embedded_program_loaded() {
    const uint8_t* box = memory_get_bios_ptr() + OB_EMBED_ROM_OFFSET;
    uint32_t magic, size, t_addr, t_size;
    std::memcpy(&magic, box, 4);
    std::memcpy(&size, box + 4, 4);
    if (magic != OB_EMBED_MAGIC || size < PSXVarnok::kPS1ExeHeaderSize || size > OB_EMBED_MAX) return;
    std::memcpy(&t_addr, box + 16 + PSXVarnok::kPS1ExeLoadAddress, 4);
    std::memcpy(&t_size, box + 16 + PSXVarnok::kPS1ExeImageSize, 4);
    if (t_size <= size - PSXVarnok::kPS1ExeHeaderSize) dirty_ram_mark_executable_range(t_addr & 0x1FFFFFu, t_size);
}

// The audio pump: elapsed guest cycles into 44.1 kHz frames, the remainder carried, a backlog
// above 2048 frames cut to 2048.
uint64_t s_audio_cycle = 0;

void harness_audio_pump() {
    static SpuFrame buf[2048];
    const uint64_t now = psx_get_cycle_count();
    uint64_t n = (now - s_audio_cycle) / PSX_SPU_SAMPLE_PERIOD;
    if (n > 2048) {
        n = 2048;
        s_audio_cycle = now;
    } else {
        s_audio_cycle += n * PSX_SPU_SAMPLE_PERIOD;
    }
    if (n == 0) return;
    spu_render(buf, static_cast<int>(n));
    if (s_res) s_res->audio_frames += n;
}

bool write_file(const char* path, const void* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

BootHarnessResult boot_harness_run(CPUState* ctx, const BootHarnessOptions& opt) {
    BootHarnessResult res;
    s_opt = &opt;
    s_res = &res;

    memory_init(opt.bios_path);
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_BYTES);
    std::memset(memory_get_scratchpad_ptr(), 0, PSX_SCRATCHPAD_BYTES);
    code_guard_reset();
    psx_kernel_bless_reset_for_boot();
    dirty_ram_set_force_interp(0);
    mark_embedded_program_loaded();
    // Every boot of a registered game starts it afresh, as the first one did.
    if (s_game_entry_pc != 0) fntrace_set_game_range(s_game_entry_pc, 0);

    memory_attach_cpu(ctx);
    ctx->pc = 0xBFC00000u;
    psx_icache_reset();
    psx_irq_set_cause_ptr(&ctx->cop0[PSX_COP0_CAUSE]);
    psx_cycles_reset_for_boot();

    gpu_init();
    gpu_set_vblank_callback(headless_vblank);
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    const PsxBiosBackend* backend = opt.backend ? opt.backend : psx_bios_bundled();
    res.activated = backend && psx_bios_activate(backend) == 1;
    spu_init();
    cdrom_init(opt.disc_path);
    s_frame_count = 0;
    if (!res.activated) return res;

    psx_sched_reset_threads_for_tests();
    psx_hle_scheduler_set_default(opt.hle_scheduler ? 1 : 0);
    // A wanted boot skip is asked as "no real intro"; otherwise the shell runs in full.
    const uint32_t in[6] = {opt.call_tier ? 1u : 0u, opt.boot_skip ? 0u : 1u, opt.boot_skip ? 1u : 0u,
                            psx_bios_image.deliver_event_anchor != 0,
                            psx_bios_image.shell_entry_anchor != 0, 1u};
    uint32_t plan[4];
    psx_bios_hle_plan(plan, in);
    psx_bios_hle_configure(static_cast<int>(plan[0]), static_cast<int>(plan[1]));

    s_start_cycles = psx_get_cycle_count();
    s_audio_cycle = s_start_cycles;
    if (opt.audio_pump) psx_set_midframe_audio_pump(harness_audio_pump);
    psx_clear_return_to_lobby();
    psx_scheduler_run(ctx);
    psx_clear_return_to_lobby();
    psx_set_midframe_audio_pump(nullptr);
    psx_cyc_batch_flush();

    res.exited = guest_exited();
    if (res.exited) res.exit_code = static_cast<int32_t>(ram32(PSX_MAILBOX_EXIT_VALUE_ADDR));
    res.cycles = psx_get_cycle_count() - s_start_cycles;
    res.tty = bios_tty_text();
    if (opt.tty_out) write_file(opt.tty_out, res.tty.data(), res.tty.size());
    if (opt.ram_dump) write_file(opt.ram_dump, memory_get_ram_ptr(), PSX_RAM_BYTES);
    if (opt.vram_dump) write_file(opt.vram_dump, gpu_get_vram_ptr(), GPU_VRAM_BYTES);
    gpu_set_vblank_callback(nullptr);
    s_opt = nullptr;
    s_res = nullptr;
    return res;
}

bool boot_harness_register_game_image(const char* exe_path, const PsxGameDispatchEntry* rows, uint32_t row_count,
                                      const PsxGameCodeRange* ranges, uint32_t range_count) {
    std::ifstream f(exe_path, std::ios::binary);
    const std::vector<uint8_t> exe((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (exe.size() <= 2048) return false;
    uint32_t pc, load, size;
    std::memcpy(&pc, exe.data() + 0x10, 4);
    std::memcpy(&load, exe.data() + 0x18, 4);
    std::memcpy(&size, exe.data() + 0x1C, 4);
    if (size > exe.size() - 2048) return false;
    s_game_entry_pc = pc;
    psx_game_register_tables(rows, row_count, ranges, range_count);
    PSXVarnokV4::GameImageBounds bounds;
    bounds.load_address = load;
    bounds.text_size = size;
    PSXVarnokV4::startup_register_game_image(bounds, std::vector<uint8_t>(exe.begin() + 2048, exe.begin() + 2048 + size), pc);
    return true;
}
