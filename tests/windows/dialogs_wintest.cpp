// The native dialogs under wine on a virtual display: a helper thread finds each dialog by its
// title and answers it as a user would (OK, a typed file name, Cancel), and the platform calls
// return what the user chose.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/dialogs.h"

namespace {

// Waits up to ten seconds for a top-level window with this title.
HWND wait_for_window(const char* title)
{
    for (int i = 0; i < 500; ++i) {
        if (HWND h = FindWindowA(nullptr, title)) return h;
        Sleep(20);
    }
    return nullptr;
}

// The file name box of the common file dialogs: the combo box of the explorer style, else the edit.
HWND file_name_box(HWND dlg)
{
    if (HWND c = GetDlgItem(dlg, 0x47C)) return c;
    return GetDlgItem(dlg, 0x480);
}

TEST(WinDialogs, AVisibleDesktopOffersDialogs) { EXPECT_EQ(psx_platform_dialogs_available(), 1); }

TEST(WinDialogs, MessageBoxReturnsOnceClosed)
{
    std::atomic<bool> found{false};
    std::thread user([&] {
        HWND h = wait_for_window("psx dialog test");
        found = h != nullptr;
        if (h) PostMessageA(h, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(psx_platform_message_box(1, "psx dialog test", "The warning's text."), 1);
    user.join();
    EXPECT_TRUE(found);
}

TEST(WinDialogs, OpenFileGivesTheTypedPathAndCancelGivesNothing)
{
    const auto dir = std::filesystem::temp_directory_path() / ("psx_dialogs_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "disc.cue").string();
    std::ofstream(path) << "FILE \"disc.bin\" BINARY\n";

    char out[MAX_PATH] = "stale";
    std::thread user([&] {
        HWND h = wait_for_window("Pick a disc");
        if (!h) return;
        SetWindowTextA(file_name_box(h), path.c_str());
        PostMessageA(h, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(psx_platform_open_file("Pick a disc", "Disc images", "*.cue *.bin", out, sizeof out), 1);
    user.join();
    EXPECT_EQ(std::filesystem::path(out), std::filesystem::path(path));

    std::thread cancel([&] {
        if (HWND h = wait_for_window("Pick another disc")) PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(psx_platform_open_file("Pick another disc", "Disc images", "*.cue", out, sizeof out), 0);
    cancel.join();
    EXPECT_STREQ(out, "");

    // The save dialog takes a name that does not exist yet.
    const std::string save_to = (dir / "new_state.pst").string();
    std::thread saver([&] {
        HWND h = wait_for_window("Save a state");
        if (!h) return;
        SetWindowTextA(file_name_box(h), save_to.c_str());
        PostMessageA(h, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(psx_platform_save_file("Save a state", "States", "*.pst", out, sizeof out), 1);
    saver.join();
    EXPECT_EQ(std::filesystem::path(out), std::filesystem::path(save_to));
    std::filesystem::remove_all(dir);
}

}  // namespace
