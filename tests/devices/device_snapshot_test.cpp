// Snapshot helpers shared by the devices: the two-pass emitter (sizing pass, then a bounded
// write that stops at the first field that does not fit) and the bounded reader.
#include <gtest/gtest.h>

#include <cstring>

#include "devices/device.h"

namespace {

// One emit routine for a small imaginary device, run for sizing and for writing.
void emit(PsxSnapWriter* w) {
    psx_snap_put_u8(w, 0xA1);
    psx_snap_put_u16(w, 0xB2C3);
    psx_snap_put_u32(w, 0xD4E5F607);
    psx_snap_put_u64(w, 0x0102030405060708ull);
    const uint8_t block[3] = {9, 8, 7};
    psx_snap_put_bytes(w, block, sizeof block);
}

TEST(DeviceSnapshot, TwoPassEmitterSizesThenWritesLittleEndian) {
    PsxSnapWriter sizing;
    psx_snap_writer_init(&sizing, nullptr, 0);
    emit(&sizing);
    ASSERT_TRUE(sizing.ok);
    ASSERT_EQ(sizing.count, 18u);

    uint8_t buf[18];
    PsxSnapWriter w;
    psx_snap_writer_init(&w, buf, sizeof buf);
    emit(&w);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.count, 18u);
    const uint8_t expect[18] = {0xA1, 0xC3, 0xB2, 0x07, 0xF6, 0xE5, 0xD4, 8, 7, 6, 5, 4, 3, 2, 1, 9, 8, 7};
    EXPECT_EQ(std::memcmp(buf, expect, sizeof buf), 0);
}

TEST(DeviceSnapshot, WriterStopsAtTheFirstFieldThatDoesNotFit) {
    uint8_t buf[8];
    std::memset(buf, 0xEE, sizeof buf);
    PsxSnapWriter w;
    psx_snap_writer_init(&w, buf, 6); // room for u8 + u16, not for the u32 after them
    emit(&w);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.count, 3u);
    EXPECT_EQ(buf[3], 0xEE) << "nothing of the field that did not fit is written";
    EXPECT_EQ(buf[6], 0xEE);
}

TEST(DeviceSnapshot, ReaderRoundTripsAndRefusesShortInput) {
    uint8_t buf[18];
    PsxSnapWriter w;
    psx_snap_writer_init(&w, buf, sizeof buf);
    emit(&w);

    PsxSnapReader r;
    psx_snap_reader_init(&r, buf, sizeof buf);
    EXPECT_EQ(psx_snap_get_u8(&r), 0xA1);
    EXPECT_EQ(psx_snap_get_u16(&r), 0xB2C3);
    EXPECT_EQ(psx_snap_get_u32(&r), 0xD4E5F607u);
    EXPECT_EQ(psx_snap_get_u64(&r), 0x0102030405060708ull);
    uint8_t block[3];
    psx_snap_get_bytes(&r, block, 3);
    EXPECT_EQ(block[2], 7);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(psx_snap_get_u8(&r), 0) << "past the end";
    EXPECT_FALSE(r.ok);

    psx_snap_reader_init(&r, buf, 4);
    psx_snap_get_u8(&r);
    EXPECT_EQ(psx_snap_get_u32(&r), 0u) << "a field that runs past the end reads as 0";
    EXPECT_FALSE(r.ok);

    psx_snap_reader_init(&r, nullptr, 8);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(psx_snap_get_u16(&r), 0);
}

} // namespace
