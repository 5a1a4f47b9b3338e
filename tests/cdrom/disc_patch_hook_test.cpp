// The C face of the reader hands every successful sector read to the mod runtime's disc patch
// hook, and only those; the reader's own methods never patch. This program supplies the hook
// itself (the runtime's seam object is then not linked in) to watch the calls.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cdrom/iso_api.h"
#include "cdrom/iso_reader.h"
#include "mods/mod_disc.h"
#include "support/disc_builder.h"

using namespace disc_test;

namespace {
struct Call {
    uint32_t lba;
    int raw;
    uint32_t length;
};
std::vector<Call> g_calls;
}  // namespace

extern "C" void mod_runtime_patch_disc_sector(uint32_t lba, int raw, void* buffer, uint32_t length) {
    g_calls.push_back({lba, raw, length});
    static_cast<uint8_t*>(buffer)[0] = 0xA5;  // a patch the caller must see
}

namespace {

TEST(DiscPatchHook, EverySuccessfulReadOfTheCApiIsPatched) {
    TempDir t;
    std::vector<uint8_t> img = pattern_bytes(2352 * 10, 5);
    img[0] = 0;
    write_bytes(t / "d.bin", img);
    void* h = iso_open((t / "d.bin").string().c_str());
    ASSERT_NE(h, nullptr);
    uint8_t buf[2352] = {};
    g_calls.clear();
    EXPECT_EQ(iso_read_sector(h, 3, buf, 2048), 1);
    EXPECT_EQ(buf[0], 0xA5);
    EXPECT_EQ(iso_read_raw_sector(h, 4, buf, 2352), 1);
    EXPECT_EQ(buf[0], 0xA5);
    EXPECT_EQ(iso_read_sector(h, 10, buf, 2048), 0);
    EXPECT_EQ(iso_read_raw_sector(h, 4, buf, 100), 0);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].lba, 3u);
    EXPECT_EQ(g_calls[0].raw, 0);
    EXPECT_EQ(g_calls[0].length, 2048u);
    EXPECT_EQ(g_calls[1].lba, 4u);
    EXPECT_EQ(g_calls[1].raw, 1);
    EXPECT_EQ(g_calls[1].length, 2352u);
    iso_close(h);

    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((t / "d.bin").string()));
    g_calls.clear();
    ASSERT_TRUE(r.ReadRawSector(0, buf));
    ASSERT_TRUE(r.ReadSector(0, buf));
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(std::memcmp(buf, &img[24], 2048), 0);
}

}  // namespace
