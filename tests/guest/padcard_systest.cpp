// Reset -> compiled open BIOS -> a program that reads both pads through the kernel's pad buffers
// and PAD_dr, probes the cards and keeps files through "bu00:" and "bu10:", with its image over
// 0x80040000-0x80044000 (where no kernel service may live). Everything goes over
// the SIO model; the card files on disk afterwards are checked by an independent reader of the
// card format.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "support/boot_harness.h"
#include "support/disc_builder.h"

extern "C" const PsxBiosBackend OpenBIOS_psx_backend;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string tool() { return "python3 " + disc_test::shell_quote(PSX_CARD_TOOL); }

void pads_on(uint64_t) {
    sio_set_pad_connected(0, 1);
    sio_set_pad_connected(1, 1);
    sio_set_pad_state_slot(0, 0xFE7F);
    sio_set_pad_state_slot(1, 0x1234);
    sio_set_pad_analog(1, 1, 0x11, 0x22, 0x33, 0x44);
}

const char* const kExpected =
    "timer init 1 irq 1 counts 1 restart 1 event 1\n"
    "pad1 00 41 7f fe\n"
    "pad2 00 73 34 12 33 44 11 22\n"
    "pad_init2 2\n"
    "pad_init2 dest 34127ffe\n"
    "pad_dr 34127ffe 34127ffe\n"
    "info1 new\n"
    "info1 again done\n"
    "info2 new\n"
    "create 1\n"
    "create again -1\n"
    "write 256\n"
    "read 256 same 1\n"
    "seek 128\n"
    "read 128 same 1 odd -1\n"
    "bu events 1 1\n"
    "missing -1\n"
    "first TESTSAVE 8192\n"
    "next 0\n"
    "gone GONE 16384\n"
    "erase 1\n"
    "after erase 0\n"
    "card2 OLDSAVE 8192\n"
    "old 256 sum %SUM%\n"
    "format 1\n"
    "after format 0\n"
    "frame0 MC done status 1 1\n"
    "bad sector 0\n"
    "cover 1 bad 0\n";

// The words a game's card manager keeps, which the card watch reads: with a non-zero wait word
// it pulses IRQ7 after every card transaction and holds I_MASK bit 7.
bool s_manager_waits = false;

void pads_and_manager(uint64_t frame) {
    pads_on(frame);
    if (!s_manager_waits) return;
    const uint32_t wait = 1, zero = 0;
    std::memcpy(memory_get_ram_ptr() + 0xB4E30, &wait, 4);
    std::memcpy(memory_get_ram_ptr() + 0xB4E38, &zero, 4);
    std::memcpy(memory_get_ram_ptr() + 0xA6C10, &zero, 4);
}

void run_program(bool manager_waits) {
    s_manager_waits = manager_waits;
    disc_test::TempDir dir;
    Bytes old(8192);
    uint32_t sum = 0;
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i * 3 + 7);
    for (size_t i = 0; i < 256; ++i) sum += old[i];
    const fs::path old_data = dir / "old.bin", card1 = dir / "card1.mcd", card2 = dir / "card2.mcd";
    disc_test::write_bytes(old_data, old);
    ASSERT_TRUE(disc_test::run_command(tool() + " write " + disc_test::shell_quote(card2.string()) + " OLDSAVE " +
                                       disc_test::shell_quote(old_data.string())));
    memcard_init_slots(dir.path().string().c_str(), nullptr);
    ASSERT_TRUE(memcard_is_present(0) && memcard_is_present(1));

    static CPUState ctx;
    BootHarnessOptions o;
    o.bios_path = PSX_PADCARD_ROM;
    o.backend = &OpenBIOS_psx_backend;
    o.cycle_limit = 3'000'000'000ull;
    o.on_vblank = pads_and_manager;
    pads_on(0);
    const BootHarnessResult r = boot_harness_run(&ctx, o);
    ASSERT_TRUE(r.activated);
    ASSERT_TRUE(r.exited) << "cycles " << r.cycles << " frames " << r.frames << "\nTTY:\n" << r.tty;
    EXPECT_EQ(r.exit_code, 0x55);
    std::string want = kExpected;
    want.replace(want.find("%SUM%"), 5, std::to_string(sum));
    for (size_t at = want.find('\n'); at != std::string::npos; at = want.find('\n', at + 2)) want.insert(at, "\r");
    const size_t start = r.tty.find("timer ");
    ASSERT_NE(start, std::string::npos) << r.tty;
    EXPECT_EQ(r.tty.substr(start), want);
    memcard_flush_all();

    // Card 1 as an independent reader sees it: TESTSAVE holds the program's 256 bytes, then
    // the formatted card's 0xFF; the erased file's blocks no longer count.
    const fs::path out = dir / "testsave.bin";
    ASSERT_TRUE(disc_test::run_command(tool() + " read " + disc_test::shell_quote(card1.string()) + " TESTSAVE " +
                                       disc_test::shell_quote(out.string())));
    const Bytes save = disc_test::read_bytes(out);
    ASSERT_EQ(save.size(), 8192u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(save[i], static_cast<uint8_t>(i * 5 + 1)) << i;
    EXPECT_EQ(Bytes(save.begin() + 256, save.end()), Bytes(8192 - 256, 0xFF));
    EXPECT_FALSE(disc_test::run_command(tool() + " read " + disc_test::shell_quote(card1.string()) + " GONE " +
                                        disc_test::shell_quote(out.string())));
    MemcardSummary s;
    memcard_summary_path(card1.c_str(), &s);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.used_blocks, 1);

    // Card 2 formatted by the kernel: its system frames equal a freshly formatted card.
    Bytes fresh(MEMCARD_BYTES);
    memcard_format(fresh.data());
    const Bytes c2 = disc_test::read_bytes(card2);
    ASSERT_EQ(c2.size(), MEMCARD_BYTES);
    EXPECT_EQ(Bytes(c2.begin(), c2.begin() + 64 * 128), Bytes(fresh.begin(), fresh.begin() + 64 * 128));
}

TEST(BootCompiledPadCard, ProgramReadsPadsAndKeepsFilesOnTheCards) { run_program(false); }

// The card watch aimed at one game's card manager leaves this program's results alone.
TEST(BootCompiledPadCard, CardWatchPulsesAreHarmlessToOtherPrograms) {
    run_program(true);
    uint32_t count = 0;
    const CardHandoffRecord* h = sio_get_card_handoff(nullptr, &count);
    uint32_t pulses = 0;
    for (uint32_t i = 0; i < count && i < sio_card_handoff_cap(); ++i) pulses += h[i].kind == 6;
    EXPECT_GT(pulses, 0u) << "the watch did pulse IRQ7 during the run";
}

}  // namespace
