// SPU snapshot: restoring mid-note continues exactly as the uninterrupted run; a damaged
// snapshot is refused whole; the part digests cover the three parts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cdrom/checksum.h"
#include "support/spu_machine.h"

using namespace spu_test;

namespace {

// Four voices on looping material of different pitches, one of them noise, a sweeping
// volume, reverb on a work area, capture running.
void start_music() {
    reset_enabled(kEnable | 0x80 | (3u << 8) | (9u << 10));
    for (uint32_t b = 0; b < 16; ++b) {
        int8_t nib[28];
        for (int k = 0; k < 28; ++k) nib[k] = static_cast<int8_t>(((k * 5 + b * 3) % 15) - 7);
        put_block(0x2000 + 16 * b, static_cast<uint8_t>(b % 5), static_cast<uint8_t>(2 + b % 7),
                  b == 0 ? 4 : (b == 15 ? 3 : 0), nib);
    }
    setup_voice(0, 0x2000, 0x1000, 0x8A3F, 0x9F47);
    setup_voice(1, 0x2040, 0x0C35, 0x0F2A, 0x1FC0);
    setup_voice(3, 0x2080, 0x2AB1, 0x00FF, 0x5FC0);
    setup_voice(9, 0x2000, 0x0800, 0x00FF, 0x1FC0);
    w(vreg(1, 0), 0x8000u | 0x13); // left volume sweeping up linearly
    w(0x1F801D94u, 1u << 9);       // voice 9 plays noise
    w(0x1F801D98u, 0x000B);        // voices 0, 1 and 3 into the reverb
    const std::pair<uint32_t, uint16_t> rev[] = {
        {0x1F801D84, 0x3000}, {0x1F801D86, 0x3000}, {0x1F801DA2, 0xF000}, {0x1F801DC0, 0x0033},
        {0x1F801DC2, 0x0025}, {0x1F801DC4, 0x70F0}, {0x1F801DC6, 0x4FA8}, {0x1F801DC8, 0xBCE0},
        {0x1F801DCA, 0x4410}, {0x1F801DCC, 0xC0F0}, {0x1F801DCE, 0x9C00}, {0x1F801DD0, 0x5280},
        {0x1F801DD2, 0x4EC0}, {0x1F801DD4, 0x03E4}, {0x1F801DD6, 0x031B}, {0x1F801DD8, 0x03A4},
        {0x1F801DDA, 0x02AF}, {0x1F801DDC, 0x0372}, {0x1F801DDE, 0x0266}, {0x1F801DE0, 0x031C},
        {0x1F801DE2, 0x025D}, {0x1F801DE4, 0x025C}, {0x1F801DE6, 0x018E}, {0x1F801DE8, 0x022F},
        {0x1F801DEA, 0x0135}, {0x1F801DEC, 0x01D2}, {0x1F801DEE, 0x00B7}, {0x1F801DF0, 0x018F},
        {0x1F801DF2, 0x00B5}, {0x1F801DF4, 0x00B4}, {0x1F801DF6, 0x0080}, {0x1F801DF8, 0x004C},
        {0x1F801DFA, 0x0026}, {0x1F801DFC, 0x6000}, {0x1F801DFE, 0x6000},
    };
    for (const auto& [a, v] : rev) w(a, v);
    key_on((1u << 0) | (1u << 1) | (1u << 3) | (1u << 9));
}

std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> s(spu_snapshot_bytes());
    spu_snapshot_write(s.data());
    return s;
}

TEST(SpuSnapshot, RestoredMidNoteTheNextTenThousandFramesAreIdentical) {
    ASSERT_EQ(spu_snapshot_bytes(), 3120u);
    start_music();
    render(3001); // odd: the reverb is half-way through its frame pair
    w(0x1F801D8Cu, 1u << 0); // voice 0 into its release
    render(333);
    const auto snap = snapshot();
    std::vector<uint8_t> ram(spu_get_ram(), spu_get_ram() + PSX_SPU_RAM_BYTES);
    const auto straight = render(10000);
    int loud = 0;
    for (const SpuFrame& f : straight) loud += (f.left > 256 || f.left < -256);
    ASSERT_GT(loud, 1000) << "the run must be making sound";

    spu_init();
    std::memcpy(spu_get_ram(), ram.data(), ram.size());
    ASSERT_EQ(spu_snapshot_read(snap.data(), static_cast<uint32_t>(snap.size())), 1);
    EXPECT_EQ(snapshot(), snap);
    const auto resumed = render(10000);
    for (size_t k = 0; k < straight.size(); ++k) {
        ASSERT_EQ(resumed[k].left, straight[k].left) << k;
        ASSERT_EQ(resumed[k].right, straight[k].right) << k;
    }
}

struct Damage {
    const char* what;
    uint32_t offset;
    uint32_t size;
    uint32_t value;
};

void put(std::vector<uint8_t>& s, uint32_t off, uint32_t size, uint32_t v) {
    for (uint32_t i = 0; i < size; ++i) s[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(SpuSnapshot, DamagedSnapshotsAreRefusedWhole) {
    start_music();
    render(2000);
    const auto good = snapshot();
    const uint32_t v2 = 512 + 2 * 106; // voice 2's record
    const Damage cases[] = {
        {"active flag", v2 + 0, 4, 2},
        {"current address past RAM", v2 + 4, 4, 0x80000},
        {"current address inside a block", v2 + 4, 4, 0x2008},
        {"repeat address past RAM", v2 + 8, 4, 0x80010},
        {"sample index 29", v2 + 74, 4, 29},
        {"sample index -1", v2 + 74, 4, 0xFFFFFFFFu},
        {"position of 1 sample before the block end", v2 + 74 + 0, 4, 5},
        {"envelope level negative", v2 + 87, 2, 0x8000},
        {"envelope counter with bit 15", v2 + 89, 4, 0x8000},
        {"envelope phase 4", v2 + 93, 1, 4},
        {"sweep counter negative", v2 + 96, 4, 0xFFFFFFFFu},
        {"transfer address past RAM", 3056, 4, 0x80000},
        {"odd transfer address", 3056, 4, 0x1001},
        {"IRQ flag 2", 3076, 1, 2},
        {"reverb address past RAM", 3083, 4, 0x80000},
        {"reverb phase 2", 3087, 1, 2},
        {"capture position 0x400", 3104, 4, 0x400},
        {"odd capture position", 3104, 4, 0x101},
        {"main sweep counter with bit 15", 3110, 4, 0x8000},
        {"noise timer negative", 3079, 4, 0xFFFFFFFFu},
        {"noise timer at the lowest integer", 3079, 4, 0x80000000u},
        {"noise timer 0x20000", 3079, 4, 0x20000},
        {"held reverb input past 25 full samples", 3088, 4, 0xC8001},
        {"held reverb input below -25 full samples", 3092, 4, 0xFFF37FFFu},
        {"reverb output past a full sample", 3096, 4, 0x8001},
        {"reverb output at the lowest integer", 3100, 4, 0x80000000u},
    };
    for (const Damage& d : cases) {
        auto bad = good;
        put(bad, d.offset, d.size, d.value);
        if (std::strcmp(d.what, "position of 1 sample before the block end") == 0) put(bad, v2 + 78, 4, 0x1000);
        // Scribble over a healthy field too: nothing of the snapshot may be taken.
        put(bad, 512 + 106 * 5 + 87, 2, 0x1234);
        EXPECT_EQ(spu_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size())), 0) << d.what;
        EXPECT_EQ(snapshot(), good) << d.what;
    }
    EXPECT_EQ(spu_snapshot_read(good.data(), 3119), 0);
    EXPECT_EQ(spu_snapshot_read(good.data(), 3121), 0);
    EXPECT_EQ(spu_snapshot_read(nullptr, 3120), 0);
    EXPECT_EQ(snapshot(), good);
    // A pitch remainder of several samples is legal only at index 28.
    auto edge = good;
    put(edge, v2 + 74, 4, 28);
    put(edge, v2 + 78, 4, 0x4FFF);
    EXPECT_EQ(spu_snapshot_read(edge.data(), 3120), 1);
    // The ends of the global ranges are states the SPU can hold.
    const Damage ends[] = {
        {"noise timer 0x1FFFF", 3079, 4, 0x1FFFF},         {"held input +25 samples", 3088, 4, 0xC8000},
        {"held input -25 samples", 3092, 4, 0xFFF38000u},  {"reverb output +0x8000", 3096, 4, 0x8000},
        {"reverb output -0x8000", 3100, 4, 0xFFFF8000u},
    };
    for (const Damage& d : ends) {
        auto ok = good;
        put(ok, d.offset, d.size, d.value);
        EXPECT_EQ(spu_snapshot_read(ok.data(), 3120), 1) << d.what;
        EXPECT_EQ(snapshot(), ok) << d.what;
    }
}

// Every state the SPU reaches reads back: noise at every clock (the slowest gain leaves the
// timer near its top, the fastest steps it by the smallest amounts), reverb and capture on.
TEST(SpuSnapshot, StatesTheSpuReachesReadBack) {
    for (uint32_t clock = 0; clock < 64; clock += 3) {
        start_music();
        w(0x1F801DAAu, static_cast<uint16_t>(kEnable | 0x80 | ((clock & 3u) << 8) | ((clock >> 2) << 10)));
        for (int step = 0; step < 12; ++step) {
            render(97 + 61 * step);
            const auto snap = snapshot();
            ASSERT_EQ(spu_snapshot_read(snap.data(), static_cast<uint32_t>(snap.size())), 1) << clock << " " << step;
            ASSERT_EQ(snapshot(), snap);
        }
    }
}

TEST(SpuSnapshot, PartDigestsAreTheCrcsOfRegistersVoicesAndGlobals) {
    start_music();
    render(100);
    const auto s = snapshot();
    uint32_t d[3] = {1, 2, 3};
    spu_snapshot_part_digests(d);
    EXPECT_EQ(d[0], crc32_compute(s.data(), 512));
    EXPECT_EQ(d[1], crc32_compute(s.data() + 512, 2544));
    EXPECT_EQ(d[2], crc32_compute(s.data() + 3056, 64));

    // One register, one voice field or one global changed moves its own digest and no other.
    const struct {
        const char* what;
        uint32_t offset;
        int part;
    } edits[] = {
        {"a reverb register", 2 * 0xE0, 0},
        {"a decoded sample of voice 5", 512 + 5 * 106 + 12, 1},
        {"the key-on count", 3056 + 4, 2},
    };
    for (const auto& e : edits) {
        auto changed = s;
        changed[e.offset] ^= 0x01;
        ASSERT_EQ(spu_snapshot_read(changed.data(), 3120), 1) << e.what;
        uint32_t n[3];
        spu_snapshot_part_digests(n);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(n[k] != d[k], k == e.part) << e.what << ", digest " << k;
        ASSERT_EQ(spu_snapshot_read(s.data(), 3120), 1);
    }
}

} // namespace
