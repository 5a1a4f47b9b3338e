// Instruction-cache refill costs, tag states, shadow record/replay and the
// savestate image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/timing/cycles.h"
#include "core/cpu/icache.h"
#include "core/exec/interp_harness.h"
#include "core/exec/lockstep.h"

namespace {

// Fixture for the instruction-cache model. Each test starts from a reset CPU state with the model
// switched on, because the switch and the tags are globals that an earlier test may have changed.
// The tests drive the model through psx_icache_fetch, then look at the cycle counter, the tag
// array and the CPU's absorb fields.
class ICache : public ::testing::Test {
protected:
    CPUState c{};
    void SetUp() override {
        psx_harness_reset(&c);
        g_psx_icache_active = 1;
    }
    // Cycles charged by one fetch. Batched cycles are flushed before the first reading, so that
    // earlier pending ones are not counted as part of this fetch.
    uint64_t cost(uint32_t pc) {
        psx_cyc_batch_flush();
        const uint64_t t = psx_get_cycle_count();
        psx_icache_fetch(&c, pc);
        return psx_get_cycle_count() - t;
    }
    // The index is bits 2 to 11 of the address, so 0x8001000C maps to entry 3 and addresses 4 KiB
    // apart share an entry. A valid entry holds the full fetch address, which is why the tests
    // compare it with the pc itself.
    static uint32_t tag(uint32_t pc) { return g_psx_icache_tv[(pc & 0xFFCu) >> 2]; }
};

// The value 1 can never equal a word-aligned pc, so a reset entry misses for every aligned fetch.
TEST_F(ICache, ResetInvalidatesEveryWord) {
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; ++i) ASSERT_EQ(g_psx_icache_tv[i], 1u);
}

// A refill starts at the missed word and runs to the end of its four-word line, at 3 cycles plus
// one per word. Starting at word 0, 1, 2 or 3 therefore costs 7, 6, 5 or 4. The first fetch, at
// word 2, validates words 2 and 3 only, so a later fetch of word 0 misses again and pays the full
// 7.
TEST_F(ICache, RefillFromTheFetchedWordToTheLineEnd) {
    EXPECT_EQ(cost(0x80010008), 5u);
    EXPECT_EQ(tag(0x80010008), 0x80010008u);
    EXPECT_EQ(tag(0x8001000C), 0x8001000Cu);
    EXPECT_NE(tag(0x80010000), 0x80010000u);
    EXPECT_NE(tag(0x80010004), 0x80010004u);
    EXPECT_EQ(cost(0x8001000C), 0u);
    EXPECT_EQ(cost(0x80010000), 7u);
    EXPECT_EQ(cost(0x80010004), 0u);
    EXPECT_EQ(cost(0x80010014), 6u);
    EXPECT_EQ(cost(0x8001002C), 4u);
}

// Every fetch here evicts the tag of the one before, so going back to 0x80010000 costs 7 again.
// The last fetch has the same index and differs only in the segment bits, which are part of the
// tag.
TEST_F(ICache, SameIndexOtherAddressMisses) {
    EXPECT_EQ(cost(0x80010000), 7u);
    EXPECT_EQ(cost(0x80011000), 7u) << "4 KiB apart: same line, other tag";
    EXPECT_EQ(cost(0x80010000), 7u);
    EXPECT_EQ(cost(0x00010000), 7u) << "KUSEG and KSEG0 tags differ";
}

// Repeating the same address shows that an uncached fetch does not fill the cache: the second and
// third still cost 4, and all tags keep their reset value.
TEST_F(ICache, UncachedFetchesAlwaysCostFour) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cost(0xBFC00000), 4u);
    EXPECT_EQ(cost(0xA0010000), 4u);
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; ++i) ASSERT_EQ(g_psx_icache_tv[i], 1u);
}

// A miss clears both the credit of the current register and the selector. The credit is armed
// again before the second fetch, which hits because the miss at word 0 has already filled word 1.
TEST_F(ICache, MissLosesThePendingAbsorbCredit) {
    c.read_absorb_which = 3;
    c.read_absorb[3] = 4;
    psx_icache_fetch(&c, 0x80010000);
    EXPECT_EQ(c.read_absorb[3], 0);
    EXPECT_EQ(c.read_absorb_which, 0);
    c.read_absorb_which = 3;
    c.read_absorb[3] = 4;
    psx_icache_fetch(&c, 0x80010004); // hit
    EXPECT_EQ(c.read_absorb[3], 4);
    EXPECT_EQ(c.read_absorb_which, 3);
}

// With the model off even the uncached address is free, so the flat charge of 4 belongs to the
// model too.
TEST_F(ICache, ModelOffNeverCharges) {
    g_psx_icache_active = 0;
    EXPECT_EQ(cost(0x80010000), 0u);
    EXPECT_EQ(cost(0xBFC00000), 0u);
}

// The states go idle, recording, replaying, idle. Recording saves the tags at entry, starting the
// replay puts those back and keeps the live ones aside, and ending or aborting the replay restores
// the live ones.
TEST_F(ICache, ShadowRecordAndReplay) {
    psx_icache_shadow_replay_end(); // without a replay: no effect
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; ++i) ASSERT_EQ(g_psx_icache_tv[i], 1u);

    psx_icache_fetch(&c, 0x80010000);
    std::vector<uint32_t> entry(g_psx_icache_tv, g_psx_icache_tv + PSX_ICACHE_WORDS);
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    EXPECT_EQ(psx_icache_shadow_record_begin(), 0);
    psx_icache_fetch(&c, 0x80020040); // the native run changes the cache
    std::vector<uint32_t> live(g_psx_icache_tv, g_psx_icache_tv + PSX_ICACHE_WORDS);
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    EXPECT_TRUE(std::equal(entry.begin(), entry.end(), g_psx_icache_tv));
    psx_icache_fetch(&c, 0x80030080);
    psx_icache_shadow_replay_end();
    EXPECT_TRUE(std::equal(live.begin(), live.end(), g_psx_icache_tv));
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0) << "state is idle again";

    // Same path, but left by an abort in the middle of the replay: the tags changed by the
    // replayed fetch must be dropped just as at a normal end.
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    psx_icache_fetch(&c, 0x80030080);
    psx_icache_shadow_abort();
    EXPECT_TRUE(std::equal(live.begin(), live.end(), g_psx_icache_tv));
    // Recording can start again only if the abort left the state idle. The second abort closes
    // this recording so that it does not outlive the test.
    EXPECT_EQ(psx_icache_shadow_record_begin(), 1);
    psx_icache_shadow_abort();
}

// The callback-table entry tests a hit before the mode checks: in every mode it must leave the
// same tags, cycles and absorb state as the plain fetch, on hits and on misses.
TEST_F(ICache, TableEntryMatchesThePlainFetchInEveryMode) {
    struct Mode { const char* what; int32_t active; int32_t replay; bool shadow_replaying; };
    const Mode modes[] = {
        {"model on", 1, 0, false},
        {"model off", 0, 0, false},
        {"model not read yet", -1, 0, false},
        {"lockstep replay", 1, 1, false},
        {"lockstep replay with the shadow cache replaying", 1, 1, true},
    };
    // Misses, hits on the refilled words, an uncached fetch, a hit after a same-index miss.
    const uint32_t pcs[] = {0x80010008, 0x8001000C, 0x80010008, 0x80010000, 0x80010004, 0xBFC00000,
                            0x80011000, 0x80010000, 0x8001000C, 0x00010008};
    // What one pass over the pcs leaves behind. The absorb fields are folded after each fetch as
    // old * 3 + new, modulo 256, so a difference in a single step changes the result even though
    // the fields are armed again before the next fetch.
    struct Result { std::vector<uint32_t> tags; uint64_t cycles = 0; uint8_t absorb3 = 0, which = 0; };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.what);
        Result out[2] = {};
        for (int way = 0; way < 2; ++way) {
            // Both ways must start from the same tags, so the cache is reset and the same line
            // primed for each. The priming runs with the model on, before the mode is applied.
            psx_icache_reset();
            psx_icache_fetch(&c, 0x80010008); // a line already cached, and its hit below
            if (m.shadow_replaying) {
                // A replay can only begin from a recording, so the two calls must come in this
                // order.
                ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
                ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
            }
            g_psx_icache_active = m.active;
            ls_set_replay_active(m.replay);
            psx_cyc_batch_flush();
            const uint64_t t = psx_get_cycle_count();
            for (uint32_t pc : pcs) {
                c.read_absorb_which = 3;
                c.read_absorb[3] = 2;
                if (way == 0) psx_icache_fetch(&c, pc);
                else psx_icache_fetch_fn(&c, pc);
                out[way].absorb3 = static_cast<uint8_t>(out[way].absorb3 * 3 + c.read_absorb[3]);
                out[way].which = static_cast<uint8_t>(out[way].which * 3 + c.read_absorb_which);
            }
            out[way].cycles = psx_get_cycle_count() - t;
            out[way].tags.assign(g_psx_icache_tv, g_psx_icache_tv + PSX_ICACHE_WORDS);
            // Undo the mode before the next way: its priming fetch needs the model on and no
            // replay active, and recording needs an idle shadow state.
            ls_set_replay_active(0);
            if (m.shadow_replaying) psx_icache_shadow_abort();
            g_psx_icache_active = 1;
        }
        EXPECT_EQ(out[0].cycles, out[1].cycles);
        EXPECT_EQ(out[0].absorb3, out[1].absorb3);
        EXPECT_EQ(out[0].which, out[1].which);
        EXPECT_TRUE(out[0].tags == out[1].tags);
    }
}

// The first fetch validates words 2 and 3, so word 3 hits through the table entry while word 0
// still misses.
TEST_F(ICache, TableEntryHitChargesNothingAndKeepsTheAbsorb) {
    EXPECT_EQ(cost(0x80010008), 5u);
    c.read_absorb_which = 3;
    c.read_absorb[3] = 4;
    psx_cyc_batch_flush();
    const uint64_t t = psx_get_cycle_count();
    psx_icache_fetch_fn(&c, 0x8001000C);
    EXPECT_EQ(psx_get_cycle_count(), t);
    EXPECT_EQ(c.read_absorb[3], 4);
    psx_icache_fetch_fn(&c, 0x80010000); // miss: 7 cycles, the credit is lost
    EXPECT_EQ(psx_get_cycle_count(), t + 7);
    EXPECT_EQ(c.read_absorb[3], 0);
}

// The image is 1024 entries of 4 bytes. Entry 1 holds 0x80010004, so bytes 4 to 7 are 04 00 01 80.
TEST_F(ICache, SavestateImageIsTheTagsLittleEndian) {
    psx_icache_fetch(&c, 0x80010004);
    ASSERT_EQ(psx_icache_state_size(), 4096u);
    std::vector<uint8_t> img(4096);
    psx_icache_state_write(img.data());
    EXPECT_EQ(img[4], 0x04);
    EXPECT_EQ(img[5], 0x00);
    EXPECT_EQ(img[6], 0x01);
    EXPECT_EQ(img[7], 0x80);
    EXPECT_EQ(img[0], 0x02) << "word 0 of the line stays invalid (base + 2)";

    psx_icache_reset();
    // An image one byte short or long is refused and the reset tags stay as they are. Only the
    // exact size is loaded.
    EXPECT_EQ(psx_icache_state_read(img.data(), 4095), 0);
    EXPECT_EQ(psx_icache_state_read(img.data(), 4097), 0);
    EXPECT_EQ(g_psx_icache_tv[1], 1u);
    EXPECT_EQ(psx_icache_state_read(img.data(), 4096), 1);
    EXPECT_EQ(g_psx_icache_tv[1], 0x80010004u);
}

} // namespace
