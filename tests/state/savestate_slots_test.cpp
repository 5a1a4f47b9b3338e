// Slot file names, the one-time move of older states into per-BIOS folders (which never
// removes a file it did not move), thumbnails' size rule, refusals and the status members.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "state/state.h"

namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const char* name)
{
    const fs::path p = fs::temp_directory_path() /
                       (std::string("psx_slots_") + name + "_" +
                        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(p);
    return p;
}

void write_header(const fs::path& p, uint32_t magic, uint32_t version, uint32_t bios)
{
    const uint32_t h[3] = {magic, version, bios};
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(h), sizeof h);
}

std::string slot(int s)
{
    char b[600];
    return savestate_slot_path(s, b, sizeof b) ? b : "";
}

}  // namespace

TEST(SavestateSlots, StatusBeforeAnyRequest)
{
    char json[256];
    savestate_status_json(json, sizeof json);
    EXPECT_STREQ(json, "\"generation\":0,\"pending\":0,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":-1");
}

TEST(SavestateSlots, NamesFollowTheFolderEntryAndDisc)
{
    savestate_set_disc_scope(0);
    savestate_configure(nullptr, 1, 0x80012345u, "openbios", 0);
    EXPECT_EQ(slot(0), "state_80012345_slot00.pst");
    const fs::path root = fresh_dir("names");
    savestate_set_disc_scope(2);
    savestate_configure((root.string() + "//").c_str(), 1, 0x80012345u, "openbios", 0);
    EXPECT_EQ(slot(3), (root / "openbios" / "state_80012345_disc2_slot03.pst").string());
    EXPECT_EQ(slot(12), "");
    EXPECT_EQ(savestate_request_save(12), 0);
    uint32_t px[64 * 48];
    EXPECT_EQ(savestate_read_thumb(0, px, 64, 48), 0);
    EXPECT_EQ(savestate_slot_exists(0), 0);
    savestate_set_disc_scope(0);
    fs::remove_all(root);
}

// Saves killed midway leave "<slot file>.tmp"; configuring the folder removes them, except
// one a running save still holds, and nothing else in the folder.
// Every entry below root, as paths relative to it.
std::vector<std::string> entries_below(const fs::path& root)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// A savestate folder whose path does not fit the 511 characters kept is refused whole, never cut
// to another folder: nothing is made or written anywhere (the cut name would be a sibling of the
// folder's last part), savestates are off with one line, and at 511 characters it is taken.
TEST(SavestateSlots, AFolderPathTooLongIsRefusedWhole)
{
    const fs::path base = fresh_dir("long_root");
    for (const size_t length : {size_t{511}, size_t{512}, size_t{600}}) {
        SCOPED_TRACE(length);
        fs::path folder = base / std::to_string(length);
        while (folder.string().size() + 101 < length) folder /= std::string(100, 'd');
        folder /= std::string(length - folder.string().size() - 1, 'e');
        ASSERT_EQ(folder.string().size(), length);
        fs::create_directories(folder);
        const std::vector<std::string> before = entries_below(base);
        testing::internal::CaptureStderr();
        savestate_set_disc_scope(0);
        savestate_configure(folder.string().c_str(), 1, 0x80012345u, "openbios", 0);
        const std::string err = testing::internal::GetCapturedStderr();
        if (length == 511) {
            EXPECT_EQ(err, "");
            EXPECT_STREQ(savestate_root_dir(), folder.c_str());
            // No room for the BIOS folder below it: the states go in the folder itself.
            EXPECT_EQ(slot(1), (folder / "state_80012345_slot01.pst").string());
            continue;
        }
        EXPECT_EQ(err, "psxvarnok: savestates: the savestate folder's path is longer than 511 characters; "
                       "savestates are off\n");
        EXPECT_EQ(entries_below(base), before) << "nothing made outside the folder, nor in it";
        EXPECT_EQ(slot(1), "");
        EXPECT_STREQ(savestate_root_dir(), "");
        EXPECT_EQ(savestate_request_save(1), 0);
        EXPECT_EQ(entries_below(base), before);
    }
    savestate_configure(nullptr, 1, 0x80012345u, "openbios", 0);
    fs::remove_all(base);
}

TEST(SavestateSlots, StaleTemporariesAreRemovedAtStart)
{
    const fs::path root = fresh_dir("stale");
    const fs::path dir = root / "openbios";
    fs::create_directories(dir);
    const fs::path state_tmp = dir / "state_80012345_slot01.pst.tmp", thumb_tmp = dir / "state_80012345_slot01.thumb.tmp",
                   live_tmp = dir / "state_80012345_slot02.pst.tmp", other = dir / "notes.tmp",
                   kept = dir / "state_80012345_slot03.pst";
    for (const fs::path& p : {state_tmp, thumb_tmp, live_tmp, other, kept}) std::ofstream(p, std::ios::binary) << "partial";
    fs::create_directory(dir / "state_folder.tmp");
    const int held = ::open(live_tmp.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    savestate_set_disc_scope(0);
    savestate_configure(root.string().c_str(), 1, 0x80012345u, "openbios", 0);
    EXPECT_FALSE(fs::exists(state_tmp));
    EXPECT_FALSE(fs::exists(thumb_tmp));
    EXPECT_TRUE(fs::exists(live_tmp)) << "a running save's temporary stays";
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::is_directory(dir / "state_folder.tmp"));
    ::close(held);
    savestate_configure(root.string().c_str(), 1, 0x80012345u, "openbios", 0);
    EXPECT_FALSE(fs::exists(live_tmp));
    savestate_configure(nullptr, 1, 0x80012345u, "openbios", 0);
    fs::remove_all(root);
}

TEST(SavestateSlots, OneTimeMigrationMovesLegacyStatesAndNeverDeletes)
{
    const fs::path root = fresh_dir("migrate");
    const uint32_t wordsum = 0xCAFEF00Du;
    write_header(root / "state_80010000_slot00.pst", BOOT_STATE_MAGIC, 7, 0x11111111u);  // another BIOS
    write_header(root / "state_80010000_slot01.pst", BOOT_STATE_MAGIC, 7, wordsum);      // the built-in one
    write_header(root / "state_80010000_slot02.pst", 0x12345678u, 7, wordsum);           // not a state: scph1001
    write_header(root / "state_80010000_disc1_slot00.pst", BOOT_STATE_MAGIC, 7, wordsum); // disc token: stays
    write_header(root / "state_80010000_slot03.pst", BOOT_STATE_MAGIC, 7, 0x11111111u);   // target exists: stays
    fs::create_directories(root / "scph1001");
    std::ofstream(root / "scph1001" / "state_80010000_slot03.pst") << "kept";
    testing::internal::CaptureStdout();
    savestate_set_disc_scope(0);
    savestate_configure(root.string().c_str(), 1, 0x80010000u, "openbios", wordsum);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fs::exists(root / "scph1001" / "state_80010000_slot00.pst"));
    EXPECT_TRUE(fs::exists(root / "openbios" / "state_80010000_slot01.pst"));
    EXPECT_TRUE(fs::exists(root / "scph1001" / "state_80010000_slot02.pst"));
    EXPECT_TRUE(fs::exists(root / "state_80010000_disc1_slot00.pst"));
    EXPECT_TRUE(fs::exists(root / "state_80010000_slot03.pst")) << "a skipped file must stay where it was";
    std::ifstream kept(root / "scph1001" / "state_80010000_slot03.pst");
    std::string k;
    kept >> k;
    EXPECT_EQ(k, "kept");
    std::ifstream marker(root / ".pst_bios_isolated");
    const std::string text((std::istreambuf_iterator<char>(marker)), {});
    EXPECT_EQ(text, "psxvarnok-pst-bios-isolated-v1\nmoved=3\nskipped=1\n");
    EXPECT_NE(out.find("migrated 3 legacy .pst (skipped 1)"), std::string::npos) << out;
    // A second start with the marker present moves nothing.
    write_header(root / "state_80010000_slot04.pst", BOOT_STATE_MAGIC, 7, 0x11111111u);
    savestate_configure(root.string().c_str(), 1, 0x80010000u, "openbios", wordsum);
    EXPECT_TRUE(fs::exists(root / "state_80010000_slot04.pst"));
    EXPECT_TRUE(savestate_slot_exists(1));
    int64_t t = 0;
    EXPECT_EQ(savestate_slot_mtime(1, &t), 1);
    EXPECT_GT(t, 1600000000);
    fs::remove_all(root);
}
