// Durable replacement: the bytes are written to the temporary file, synced, and only then renamed
// over the old file, whose folder is synced last; a failed step leaves the old file and no
// temporary behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_sync.h"
#include "support/test_files.h"

namespace {

std::vector<std::pair<PsxFileStep, std::string>> s_steps;
void note(PsxFileStep step, const char* path) { s_steps.emplace_back(step, path ? path : ""); }

TEST(FileSync, ReplacementWritesSyncsThenRenamesThenSyncsTheFolder)
{
    const auto dir = test_files::fresh_temp_dir("file_sync_", "order");
    const std::string path = (dir / "card1.mcd").string();
    s_steps.clear();
    psx_file_set_step_observer(note);
    ASSERT_TRUE(psx_file_replace_atomic(path.c_str(), "abc", 3));
    psx_file_set_step_observer(nullptr);
    const std::vector<std::pair<PsxFileStep, std::string>> want = {
        {PSX_FILE_STEP_WRITE, path}, {PSX_FILE_STEP_SYNC, path}, {PSX_FILE_STEP_RENAME, path},
        {PSX_FILE_STEP_DIR_SYNC, path}};
    EXPECT_EQ(s_steps, want);
    EXPECT_EQ(test_files::read_whole_file(path), "abc");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // The temporary cannot be made: nothing is renamed, the old file stays.
    std::filesystem::create_directory(path + ".tmp");
    s_steps.clear();
    psx_file_set_step_observer(note);
    EXPECT_FALSE(psx_file_replace_atomic(path.c_str(), "xyz", 3));
    psx_file_set_step_observer(nullptr);
    EXPECT_TRUE(s_steps.empty());
    EXPECT_EQ(test_files::read_whole_file(path), "abc");
    std::filesystem::remove_all(dir);
}

}  // namespace
