// Sector patching of a committed plan: the read's own space, the user data of a Mode 2 Form 1
// raw read at +24, overlays over writes, and a guard failure that ends patching for the run.
#include "mods/runtime/runtime_fixture.h"

using namespace PSXVarnokV4;
using namespace modrt_test;

namespace {

class ModDiscPatch : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        iso_ = make_iso(dir_);
        bin_ = make_bin(iso_, dir_ / "stock.bin");
        user_ = test_files::read_whole_file(iso_);
        raw_ = test_files::read_whole_file(bin_);
    }
    // Commits a plan of the feature's entries for the raw image and switches patching on.
    void commit(const std::string& body, const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        fs::remove_all(root_);
        install("p", head("p", bin_) + kFeature + body, files);
        ASSERT_TRUE(init());
        std::string e;
        ASSERT_TRUE(mod_runtime_commit(bin_.string(), &e)) << e;
        mod_runtime_enable_disc_patches();
    }
    std::string cooked(uint32_t lba)
    {
        std::string s = user_.substr(lba * 2048, 2048);
        mod_runtime_patch_disc_sector(lba, 0, s.data(), 2048);
        return s;
    }
    // A raw read of the sector, with its mode and submode bytes replaced when asked.
    std::string raw(uint32_t lba, int mode = 2, int submode = 0x08)
    {
        std::string s = raw_.substr(lba * 2352, 2352);
        s[15] = static_cast<char>(mode);
        s[18] = static_cast<char>(submode);
        mod_runtime_patch_disc_sector(lba, 1, s.data(), 2352);
        return s;
    }
    std::string stock_raw(uint32_t lba, int mode = 2, int submode = 0x08)
    {
        std::string s = raw_.substr(lba * 2352, 2352);
        s[15] = static_cast<char>(mode);
        s[18] = static_cast<char>(submode);
        return s;
    }
    std::string ubytes(uint64_t offset, size_t n) { return hex(user_.substr(offset, n)); }
    std::string rbytes(uint64_t offset, size_t n) { return hex(raw_.substr(offset, n)); }

    fs::path iso_, bin_;
    std::string user_, raw_;
};

TEST_F(ModDiscPatch, NothingBeforePatchingIsEnabled)
{
    fs::remove_all(root_);
    install("p", head("p", bin_) + kFeature + disc_patch("disc_user", 20 * 2048 + 100, ubytes(20 * 2048 + 100, 1), "ee"));
    ASSERT_TRUE(init());
    std::string e;
    ASSERT_TRUE(mod_runtime_commit(bin_.string(), &e)) << e;
    EXPECT_TRUE(same_bytes(cooked(20), user_.substr(20 * 2048, 2048)));
    mod_runtime_enable_disc_patches();
    EXPECT_EQ(static_cast<uint8_t>(cooked(20)[100]), 0xEE);
}

TEST_F(ModDiscPatch, UserWritesReachCookedAndForm1RawReads)
{
    const uint64_t at = 20 * 2048 + 100;
    commit(disc_patch("disc_user", at, ubytes(at, 2), "eeff"));
    std::string expect = user_.substr(20 * 2048, 2048);
    expect[100] = '\xee';
    expect[101] = '\xff';
    EXPECT_TRUE(same_bytes(cooked(20), expect));

    std::string form1 = stock_raw(20);
    form1[124] = '\xee';
    form1[125] = '\xff';
    EXPECT_TRUE(same_bytes(raw(20), form1)) << "Mode 2 Form 1: user data at +24, nothing else changes";
    EXPECT_TRUE(same_bytes(raw(20, 2, 0x28), stock_raw(20, 2, 0x28))) << "Form 2";
    EXPECT_TRUE(same_bytes(raw(20, 1, 0x08), stock_raw(20, 1, 0x08))) << "Mode 1";
    EXPECT_TRUE(same_bytes(cooked(21), user_.substr(21 * 2048, 2048)));
}

TEST_F(ModDiscPatch, OverlaysSpanSectorsAndWinOverWrites)
{
    const std::string payload(101, 'Z');
    const std::string raw_payload = "RAWOVL";
    commit(overlay("disc_user", 2000, "u.bin", payload) + overlay("disc_raw", 21 * 2352 + 40, "r.bin", raw_payload) +
               disc_patch("disc_raw", 21 * 2352 + 28, rbytes(21 * 2352 + 28, 4), "01020304"),
           {{"u.bin", payload}, {"r.bin", raw_payload}});
    // Resolution refuses a write and an overlay on one byte; move the overlay onto the write
    // inside the same sector (its index entry stays right) to show which one the guest sees.
    ASSERT_EQ(state().active.overlays.size(), 2u);
    state().active.overlays[1].offset = 21 * 2352 + 30;
    std::string s0 = user_.substr(0, 2048), s1 = user_.substr(2048, 2048);
    s0.replace(2000, 48, 48, 'Z');
    s1.replace(0, 53, 53, 'Z');
    EXPECT_TRUE(same_bytes(cooked(0), s0));
    EXPECT_TRUE(same_bytes(cooked(1), s1));
    // Write at 28..31, overlay from 30: the overlay's bytes win where both cover one.
    std::string r = stock_raw(21);
    r.replace(28, 2, "\x01\x02");
    r.replace(30, raw_payload.size(), raw_payload);
    EXPECT_TRUE(same_bytes(raw(21), r));
}

TEST_F(ModDiscPatch, GuardFailureEndsPatchingForTheRun)
{
    const std::string payload = "OVL";
    const uint64_t base = 22 * 2048;
    commit(disc_patch("disc_user", base + 10, ubytes(base + 10, 2), "aaaa") +
               disc_patch("disc_user", base + 40, hex(std::string(1, static_cast<char>(user_[base + 40] ^ 1))), "bb") +
               overlay("disc_user", 5 * 2048, "o.bin", payload),
           {{"o.bin", payload}});
    EXPECT_EQ(cooked(5).substr(0, 3), payload);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(same_bytes(cooked(22), user_.substr(base, 2048))) << "neither write is applied";
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "psxvarnok: disc mod plan " + mod_runtime_fingerprint() +
                       " rejected at LBA 22+40 (expected-byte guard failed; disc overlay disabled)\n");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(same_bytes(cooked(5), user_.substr(5 * 2048, 2048))) << "overlays are off too";
    EXPECT_TRUE(same_bytes(cooked(22), user_.substr(base, 2048)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "reported once";
}

// A raw read whose raw pass succeeds and whose user-data pass fails its guard comes back as read.
TEST_F(ModDiscPatch, FailedUserPassUndoesTheRawPass)
{
    const uint64_t raw_at = 23 * 2352 + 2;
    const uint64_t user_at = 23 * 2048 + 7;
    commit(disc_patch("disc_raw", raw_at, rbytes(raw_at, 1), "77") +
           disc_patch("disc_user", user_at, hex(std::string(1, static_cast<char>(user_[user_at] ^ 0x40))), "66"));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(same_bytes(raw(23), stock_raw(23)));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("rejected at LBA 23+7"), std::string::npos);
    EXPECT_TRUE(same_bytes(raw(23), stock_raw(23))) << "patching stays off";
}

}  // namespace
