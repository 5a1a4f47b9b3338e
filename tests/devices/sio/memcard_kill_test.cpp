// A process writing card sectors in a loop is killed with SIGKILL at random moments: the card
// file on disk is always a whole image, equal to the card after one of the writes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "devices/sio/memcard.h"
#include "support/disc_builder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Write k puts frame 64 + k % 960: its first word is k + 1, the rest a pattern of k.
void frame_of(uint32_t k, uint8_t* out) {
    const uint32_t tag = k + 1;
    std::memcpy(out, &tag, 4);
    for (int i = 4; i < 128; ++i) out[i] = static_cast<uint8_t>(k * 13 + i);
}

[[noreturn]] void writer(const char* dir) {
    memcard_init_slots(dir, nullptr);
    uint8_t f[128];
    for (uint32_t k = 0;; ++k) {
        frame_of(k, f);
        memcard_write_sector(0, 64 + k % 960, f);
        memcard_flush(0);
    }
}

// The card after writes 0..last (last = -1: the freshly formatted card).
Bytes state_after(int64_t last) {
    Bytes img(MEMCARD_BYTES);
    memcard_format(img.data());
    for (int64_t k = 0; k <= last; ++k) frame_of(static_cast<uint32_t>(k), &img[(64 + k % 960) * 128]);
    return img;
}

TEST(MemcardKill, FileIsAlwaysAWholeWrittenState) {
    disc_test::TempDir dir;
    std::mt19937 rng(12345);
    int whole_states = 0, interrupted = 0, round = 0;
    // At least 12 rounds; more while no kill has yet landed inside a write-back, since how much
    // of the writer's loop the staged copy lives through depends on the file system's syncs.
    for (; round < 12 || (interrupted == 0 && round < 400); ++round) {
        const fs::path sub = dir / ("r" + std::to_string(round));
        const std::string s = sub.string();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) writer(s.c_str());
        // Wait (with a generous bound) until the writer has put its first card in place, so that
        // every round kills it while it rewrites, whatever the machine's load.
        for (int waited = 0; waited < 20000 && !fs::exists(sub / "card1.mcd"); ++waited) usleep(1000);
        usleep(2000 + rng() % 20000);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        const fs::path card = sub / "card1.mcd";
        std::error_code ec;
        // The staged copy is still there when the kill landed inside a write-back.
        if (fs::exists(sub / "card1.mcd.tmp", ec)) ++interrupted;
        if (!fs::exists(card, ec)) continue;  // killed before the new card was in place
        const Bytes img = disc_test::read_bytes(card);
        ASSERT_EQ(img.size(), MEMCARD_BYTES) << "round " << round;
        int64_t last = -1;
        for (uint32_t f = 64; f < 1024; ++f) {
            uint32_t tag;
            std::memcpy(&tag, &img[f * 128], 4);
            if (tag != 0xFFFFFFFFu && static_cast<int64_t>(tag) - 1 > last) last = static_cast<int64_t>(tag) - 1;
        }
        EXPECT_EQ(img, state_after(last)) << "round " << round << ": not the card after write " << last;
        ++whole_states;
    }
    EXPECT_EQ(whole_states, round);
    EXPECT_GT(interrupted, 0) << "no kill landed inside a write-back";
}

}  // namespace
