// The demo from the reset vector: compiled open BIOS -> shell -> SYSTEM.CNF on the demo's own
// disc -> the demo, which reads its data file and second part from the disc and draws a frame
// per VBLANK. Checked through its TTY text (worked out here from the files on the disc), the
// words it keeps in RAM, and VRAM; then the same run with the game's RAM forced down the
// interpreter route must leave the same VRAM. The game TOML and the two disc identities are
// checked by the configuration and disc readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/disc_identity.h"
#include "cdrom/iso_reader.h"
#include "config/game_config.h"
#include "core/exec/code_guard.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/bus/memory.h"
#include "core/sched/scheduler.h"
#include "gpu/gpu.h"
#include "support/bios_boot_runner.h"
#include "support/open_bios_boot.h"
#include "support/disc_builder.h"
#include "support/gpu_png_dump.h"
#include "support/toolchain_guest_map.h"

uint32_t dispatch_game_row_count(void);

namespace {

// Demo frames to run: one TTY frame marker (every 60 frames) and a few more.
constexpr uint32_t kFrames = 64;

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

uint32_t ram_word(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return w;
}

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

// The demo's TTY up to its first frame marker, from its format strings and the files it reads
// (the kernel sends LF as CR LF).
std::string expected_tty() {
    const auto data = disc_test::read_bytes(DEMO_DATA);
    const auto part2 = disc_test::read_bytes(DEMO_PART2_EXE);
    EXPECT_EQ(data.size(), 16u + 64u * 64u * 2u);
    EXPECT_GT(part2.size(), 0x800u);
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 4 <= data.size(); i += 4) sum += le32(data, i) ^ ((i / 4) * 0x9E3779B9u);
    const uint32_t part2_pc = le32(part2, 0x10), part2_addr = le32(part2, 0x18), part2_size = le32(part2, 0x1C);
    std::string sound;
    if (DEMO_WITH_SPU) {
        PS1::ISOReader disc;
        PS1::ISOFileEntry f;
        EXPECT_TRUE(disc.Open(DEMO_DISC_CUE) && disc.FindFile("DEMO/STREAM.XA", f));
        sound = "demo: sound on, XA stream at sector " + std::to_string(f.lba) + "\r\n";
    }
    return std::string(kShellDiscIntro) + "psxvarnok demo: booted from disc\r\n" +
           "demo: data file 64x64 texture, sum " + hex8(sum) + "\r\n" + "demo: part2 loaded at " +
           hex8(part2_addr) + ", " + std::to_string(part2_size) + " bytes, entry " + hex8(part2_pc) +
           "\r\n" + sound + "demo: running\r\n" + "part2: first call at frame 0\r\n" + "demo: frame 60\r\n";
}

struct DemoRun {
    BootHarnessResult r;
    uint32_t frame = 0, status = 0, part2_calls = 0, part2_last_frame = 0;
    std::vector<uint16_t> vram;
    uint32_t display_start = 0;
    uint64_t static_hits = 0;  // compiled functions the dispatcher ran during the run
};

uint32_t s_frame_addr = 0;
bool s_force_interp = false;

void stop_at_frame(uint64_t) {
    // The harness starts every run with the interpreter switch off; the forced run turns it on
    // at the first VBLANK, long before the shell loads the demo.
    if (s_force_interp) dirty_ram_set_force_interp(1);
    if (ram_word(s_frame_addr) >= kFrames) psx_request_return_to_lobby();
}

DemoRun run_demo(const char* disc, bool force_interp) {
    const auto map = psx_test_read_guest_map(DEMO_MAP);
    const auto map2 = psx_test_read_guest_map(DEMO_PART2_MAP);
    s_frame_addr = psx_test_guest_symbol(map, "demo_frame");
    s_force_interp = force_interp;
    static CPUState ctx;
    BootHarnessOptions o = open_bios_boot_options(disc);
    o.cycle_limit = 400'000'000ull;
    o.on_vblank = stop_at_frame;
    DemoRun d;
    const uint64_t static_before = g_dispatch_static_hits;
    d.r = boot_harness_run(&ctx, o);
    d.static_hits = g_dispatch_static_hits - static_before;
    d.frame = ram_word(s_frame_addr);
    d.status = ram_word(psx_test_guest_symbol(map, "demo_status"));
    d.part2_last_frame = ram_word(psx_test_guest_symbol(map2, "part2_last_frame"));
    d.part2_calls = ram_word(psx_test_guest_symbol(map2, "s_calls"));
    const uint16_t* v = gpu_get_vram_ptr();
    d.vram.assign(v, v + GPU_VRAM_BYTES / 2);
    dirty_ram_set_force_interp(0);
    cdrom_init("/nonexistent/demo-no-disc.iso");
    return d;
}

const DemoRun& compiled_run() {
    static const DemoRun d = run_demo(DEMO_DISC_CUE, false);
    return d;
}

TEST(DemoDisc, BootsThroughSystemCnfAndRunsItsFrameLoop) {
    const DemoRun& d = compiled_run();
    ASSERT_TRUE(d.r.activated);
    EXPECT_FALSE(d.r.exited) << "a game never exits";
    EXPECT_FALSE(d.r.cycle_limit_hit) << "frame " << d.frame << "\nTTY:\n" << d.r.tty;
    std::string tty = d.r.tty;
    if (DEMO_WITH_CARD) {
        // The card's two lines, the read at start and the save at frame 60: what they say
        // depends on the card (the harness mounts none), so they are taken out here.
        const std::string card = "demo: memory card: ";
        std::vector<size_t> at;
        for (size_t p = tty.find(card); p != std::string::npos; p = tty.find(card, p)) {
            at.push_back(p);
            tty.erase(p, tty.find('\n', p) + 1 - p);
        }
        // Positions in the text without them: the read just before "demo: running", the save
        // last, after the frame 60 marker.
        ASSERT_EQ(at.size(), 2u) << d.r.tty;
        EXPECT_EQ(at[0], tty.find("demo: running")) << d.r.tty;
        EXPECT_EQ(at[1], tty.size()) << d.r.tty;
    }
    EXPECT_EQ(tty, expected_tty());
    EXPECT_EQ(d.frame, kFrames);
    EXPECT_EQ(d.status, 3u) << "data file and second part both read from the disc";
    // The second part ran once a frame: the run stops at the VBLANK after the one that made the
    // count kFrames, by which time frame kFrames has been drawn too.
    EXPECT_EQ(d.part2_calls, kFrames + 1);
    EXPECT_EQ(d.part2_last_frame, kFrames);
    EXPECT_GT(d.static_hits, 0u) << "no compiled code ran";
    EXPECT_GT(dispatch_game_row_count(), 0u) << "the game unit's table is not linked in";
}

// The frame last shown is a real picture: many colours across the displayed buffer, the
// overlay text's white glyph pixels among them, and not the same as the other buffer.
TEST(DemoDisc, ThePictureIsAnAnimatedScene) {
    const DemoRun& d = compiled_run();
    ASSERT_EQ(d.vram.size(), 1024u * 512u);
    auto buffer = [&](int b) {
        std::vector<uint16_t> px;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) px.push_back(d.vram[(y + (b ? 256 : 0)) * 1024 + x] & 0x7FFF);
        return px;
    };
    for (int b = 0; b < 2; ++b) {
        const auto px = buffer(b);
        std::set<uint16_t> colours(px.begin(), px.end());
        EXPECT_GT(colours.size(), 200u) << "buffer " << b;
        size_t white = 0;
        for (uint16_t p : px) white += p == 0x7FFF;
        EXPECT_GT(white, 100u) << "buffer " << b << ": no overlay text";
    }
    EXPECT_NE(buffer(0), buffer(1)) << "two frames in a row drew the same picture";
    if (HasFailure()) gpu_test_write_vram_png(gpu_test_dump_dir() + "/demo_disc_vram.png", d.vram.data(), 0, 0, 1024, 512);
}

TEST(DemoDisc, InterpretedGameCodeDrawsTheSameFrame) {
    const DemoRun& c = compiled_run();
    const uint64_t dirty_before = g_dirty_ram_insns_run;
    const DemoRun i = run_demo(DEMO_DISC_CUE, true);
    EXPECT_GT(g_dirty_ram_insns_run, dirty_before);
    EXPECT_EQ(i.r.tty, c.r.tty);
    EXPECT_EQ(i.frame, c.frame);
    EXPECT_EQ(i.part2_calls, c.part2_calls);
    ASSERT_EQ(i.vram.size(), c.vram.size());
    size_t differ = 0;
    for (size_t k = 0; k < i.vram.size(); ++k) differ += i.vram[k] != c.vram[k];
    EXPECT_EQ(differ, 0u) << "VRAM halfwords that differ";
}

// The PAL disc differs only in its serial, so in the boot file's name: the same program runs.
TEST(DemoDisc, ThePalDiscBootsTheSameProgram) {
    const DemoRun p = run_demo(DEMO_DISC_PAL_CUE, false);
    EXPECT_EQ(p.r.tty, compiled_run().r.tty);
    EXPECT_EQ(p.status, 3u);
    EXPECT_EQ(p.frame, kFrames);
}

TEST(DemoDisc, GameTomlLoadsWithTheDiscsSerial) {
    const PSXVarnokV4::GameConfig g = PSXVarnokV4::load_game_config(DEMO_GAME_TOML);
    const auto exe = disc_test::read_bytes(DEMO_EXE);
    ASSERT_GT(exe.size(), 0x800u);
    EXPECT_EQ(g.name, "psxvarnok demo");
    EXPECT_EQ(g.id, "SLUS-99001");
    EXPECT_EQ(g.region, "NTSC-U");
    EXPECT_EQ(g.exe_path, std::filesystem::path(DEMO_EXE));
    EXPECT_EQ(g.load_address, 0x80010000u);
    EXPECT_EQ(g.entry_pc, le32(exe, 0x10));
    EXPECT_EQ(g.text_size, (le32(exe, 0x1C) + 0xFFFu) & ~0xFFFu);
    EXPECT_LE(g.load_address + g.text_size, 0x80038000u) << "past the game text window";
    ASSERT_EQ(g.disc_paths.size(), 1u);
    EXPECT_EQ(g.disc_paths[0], std::filesystem::path(DEMO_DISC_CUE));
    ASSERT_EQ(g.disc_serials.size(), 1u);
    EXPECT_EQ(g.disc_serials[0], g.id);
    EXPECT_TRUE(std::filesystem::exists(g.recompiler_seeds)) << g.recompiler_seeds;
    EXPECT_EQ(g.recompiler_discovery, "reachable");
    EXPECT_FALSE(g.runtime.overlay_cache);
    EXPECT_TRUE(g.runtime.openbios);
}

TEST(DemoDisc, TheTwoDiscsCarryTheirRegionsSerials) {
    struct Case {
        const char* cue;
        const char* serial;
        const char* region;
    };
    for (const Case& c : {Case{DEMO_DISC_CUE, "SLUS-99001", "NTSC-U"}, Case{DEMO_DISC_PAL_CUE, "SLES-99001", "PAL"}}) {
        const auto id = PSXVarnokV4::identify_disc(c.cue, c.serial, 0, false, false, nullptr);
        EXPECT_TRUE(id.uses_cue) << c.cue;
        EXPECT_TRUE(id.toc_mounted) << c.cue << ": " << id.error;
        EXPECT_TRUE(id.iso_found) << c.cue;
        EXPECT_EQ(id.tracks, 1u);
        EXPECT_EQ(id.serial, c.serial);
        EXPECT_TRUE(id.serial_match);
        EXPECT_EQ(id.region, c.region);
    }
}

// The stream file of the disc holds XA audio sectors: Mode 2 Form 2, file 1, channels
// interleaved 0..15, mono 37800 Hz 4-bit; decoded (filter 0, range 2: nibble * 1024) each
// channel is a periodic tone over the full nibble range, continuous from one of its sectors to
// its next.
TEST(DemoDisc, TheStreamFileIsAnInterleavedXaStream) {
    PS1::ISOReader disc;
    ASSERT_TRUE(disc.Open(DEMO_DISC_CUE));
    PS1::ISOFileEntry f;
    ASSERT_TRUE(disc.FindFile("DEMO/STREAM.XA", f));
    const uint32_t sectors = f.size / 2048;
    ASSERT_GE(sectors, 32u);
    std::vector<std::vector<int>> channel(16);
    std::vector<uint8_t> raw(2352);
    for (uint32_t i = 0; i < sectors; ++i) {
        ASSERT_TRUE(disc.ReadRawSector(f.lba + i, raw.data()));
        ASSERT_EQ(raw[15], 2) << "sector " << i;
        EXPECT_EQ(raw[16], 1);
        EXPECT_EQ(raw[17], i % 16);
        EXPECT_EQ(raw[18], i + 1 == sectors ? 0xE4 : 0x64) << "sector " << i;
        EXPECT_EQ(raw[19], 0);
        EXPECT_EQ(std::memcmp(&raw[16], &raw[20], 4), 0);
        for (int g = 0; g < 18; ++g) {
            const uint8_t* grp = &raw[24 + g * 128];
            for (int u = 0; u < 8; ++u) {
                ASSERT_EQ(grp[4 + u], 0x02);
                for (int w = 0; w < 28; ++w) {
                    const uint8_t b = grp[16 + w * 4 + u / 2];
                    const int nib = (u & 1) ? b >> 4 : b & 15;
                    channel[i % 16].push_back((nib >= 8 ? nib - 16 : nib) * 1024);
                }
            }
        }
    }
    std::set<size_t> periods;
    for (const auto& s : channel) {
        ASSERT_GT(s.size(), 0u);
        EXPECT_EQ(*std::min_element(s.begin(), s.end()), -7 * 1024);
        EXPECT_EQ(*std::max_element(s.begin(), s.end()), 7 * 1024);
        size_t period = 1;
        while (period < 512 && !std::equal(s.begin() + period, s.end(), s.begin())) ++period;
        EXPECT_LT(period, 512u) << "not periodic";
        periods.insert(period);
    }
    EXPECT_EQ(periods.size(), 16u) << "every channel has a tone of its own";
}

}  // namespace
