// The built-in file browser on a temporary tree: pattern matching and listing order against a Python
// reference of the rule, a disc picked through the browser reaching the model, over-long paths cut
// to the browser's buffers; the picker buttons clicked with stand-in dialog programs (none, failing,
// cancelling, answering): open-file pickers fall back to the browser, save and folder pickers say why
// nothing opened, a new card over an existing file waits for the yes; and the shader preset names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/shell/shell.h"
#include "launcher/ui/ui.h"
#include "../model/model_fixture.h"
#include "../stand_in_dialogs.h"
#include "launcher/imgui_headless.h"

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

// The built-in browser chosen for a test: no dialog program is looked for, whatever the machine has.
struct BuiltinOnly {
    BuiltinOnly() { setenv("PSX_TEST_NO_DIALOGS", "1", 1); }
    ~BuiltinOnly() { unsetenv("PSX_TEST_NO_DIALOGS"); }
};

std::string run(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

void touch(const fs::path& p) { write_file(p, "x"); }

TEST(BuiltinBrowser, MatchesAndOrdersAsTheReferenceRule)
{
    WorkDir dir("browser");
    const fs::path t = dir / "tree";
    // No two names differ in letter case only: the rule leaves their order open.
    for (const char* d : {"gamma", "alpha", "Beta", "beta2", "ALPHA_b"}) fs::create_directories(t / d);
    for (const char* f : {"Game.CUE", "game.cue.txt", "b.bin", "a.BIN", "ab.bin", "A.bin_", "Zed.cue", "_x.cue", "GBA_BIOS.BIN", "readme"})
        touch(t / f);
    fs::create_symlink(t / "missing-target", t / "broken.cue");  // a link to nothing is left out
    struct Case {
        std::vector<std::string> patterns;
    } cases[] = {{{"*.cue", "*.bin"}}, {{}}, {{"gba_bios.bin"}}, {{"*"}}, {{"*.CUE"}}};
    for (const Case& c : cases) {
        LauncherBrowser b{};
        lm_copy_text(b.folder, sizeof b.folder, t.string().c_str());
        b.patterns = c.patterns;
        int ok = 0;
        const std::vector<PickerEntry> got = builtin_picker_list(&b, &ok);
        EXPECT_EQ(ok, 1);
        std::string names;
        for (const PickerEntry& e : got) names += fs::path(e.path).filename().string() + "\n";
        std::string cmd = "python3 " PSX_SOURCE_DIR "/tests/launcher/ui/picker_order.py '" + t.string() + "'";
        for (const std::string& p : c.patterns) cmd += " '" + p + "'";
        EXPECT_EQ(names, run(cmd)) << cmd;
    }
    LauncherBrowser b{};
    b.patterns = {"*.cue", "*.bin"};
    EXPECT_TRUE(builtin_picker_matches(&b, "/x/GAME.CUE"));
    EXPECT_FALSE(builtin_picker_matches(&b, "/x/game.cue.txt"));
    // An unreadable folder lists nothing and says so.
    lm_copy_text(b.folder, sizeof b.folder, (t / "nowhere").string().c_str());
    int ok = 1;
    EXPECT_TRUE(builtin_picker_list(&b, &ok).empty());
    EXPECT_EQ(ok, 0);
}

TEST(BuiltinBrowser, DiscHintOpensItsFolderAndThePickReachesTheModel)
{
    WorkDir dir("browser_pick");
    const fs::path discs = dir / "discs";
    fs::create_directories(discs);
    const std::string cue = (discs / "Demo Disc.cue").string();
    write_file(cue, "FILE \"demo.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    touch(discs / "demo.bin");
    VarnokLauncherCDescriptor d = psx_descriptor();
    VarnokLauncherCSettings s = blank_settings();
    auto m = new_model();
    launcher_model_init(m.get(), &s, &d, nullptr);
    setenv("VARNOK_DISC_HINT", cue.c_str(), 1);
    static const char* const kPatterns[] = {"*.cue", "*.bin"};
    {
        BuiltinOnly builtin;
        request_file_picker(m.get(), PICK_GAME, nullptr, kPatterns, 2, "Disc image (.cue .bin)", false);
    }
    unsetenv("VARNOK_DISC_HINT");
    ASSERT_TRUE(g_rom_picker.open);
    EXPECT_STREQ(g_rom_picker.title, "Select game file");
    EXPECT_EQ(fs::path(g_rom_picker.folder), discs);
    EXPECT_STREQ(g_rom_picker.selected, cue.c_str());
    ASSERT_TRUE(builtin_picker_matches(&g_rom_picker, g_rom_picker.selected));
    EXPECT_EQ(builtin_picker_deliver(m.get(), g_rom_picker.kind, g_rom_picker.selected), 1);
    EXPECT_STREQ(launcher_model_rom_path(m.get()), cue.c_str());
    g_rom_picker.open = false;
    launcher_model_shutdown(m.get());
}

TEST(BuiltinBrowser, OverLongPathsAreCutToTheBuffers)
{
    WorkDir dir("browser_long");
    fs::path deep = dir.path();
    while (deep.string().size() < 1200) deep /= std::string(100, 'd');
    fs::create_directories(deep);
    const fs::path file = deep / "long.cue";
    touch(file);
    setenv("VARNOK_DISC_HINT", file.string().c_str(), 1);
    {
        BuiltinOnly builtin;
        request_file_picker(nullptr, PICK_GAME, std::string(200, 'T').c_str(), nullptr, 0, nullptr, false);
    }
    unsetenv("VARNOK_DISC_HINT");
    EXPECT_EQ(std::strlen(g_rom_picker.selected), 1023u);
    EXPECT_EQ(std::string(g_rom_picker.selected), file.string().substr(0, 1023));
    EXPECT_EQ(std::strlen(g_rom_picker.folder), 1023u);
    EXPECT_EQ(std::strlen(g_rom_picker.title), 95u);
    g_rom_picker.open = false;
}

// A mod provider with no packages that records what it is asked to install.
std::string g_installed;
int32_t no_packages(void*) { return 0; }
int32_t no_package(void*, int, VarnokLauncherCModPackage*) { return 0; }
int32_t record_install(void*, const char* path)
{
    g_installed = path;
    return 1;
}

// The dashboard's save panel and the Mods page drawn in ImGui frames with the launcher's dialogs and
// browser over them; buttons are clicked with the mouse.
class PickerButtons : public ::testing::Test {
protected:
    void SetUp() override
    {
        d = psx_descriptor();
        s = blank_settings();
        m = new_model();
        launcher_model_init(m.get(), &s, &d, nullptr);
        provider.package_count = no_packages;
        provider.package_get = no_package;
        provider.install = record_install;
        m->mod_provider = &provider;
        g_installed.clear();
        g_picker_notice[0] = 0;
        g_rom_picker.open = false;
        imgui_headless_context();
        launcher_theme_for("psx", &theme);
        g_th = &theme;
    }
    void TearDown() override
    {
        g_th = nullptr;
        ImGui::DestroyContext();
        g_rom_picker.open = false;
        g_picker_notice[0] = 0;
        launcher_model_shutdown(m.get());
    }
    void frame()
    {
        imgui_headless_page_begin("page", 1100, 700);
        if (id_of) made_id = id_of(), id_of = nullptr;
        if (on_mods) draw_mods(m.get(), theme);
        else {
            g_save_fill_h = true;  // as the dashboard draws it: the cards fill the column
            launcher_panel_find("save")->draw(m.get(), theme);
        }
        ImGui::End();
        launcher_ui_draw_dialogs(m.get(), theme);
        launcher_ui_draw_browser(m.get(), theme);
        ImGui::Render();
    }
    static ImGuiWindow* window_named(const std::string& part)
    {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            const std::string n = w->Name;
            if (n == part || (n.find("/" + part + "_") != std::string::npos && n.find('/', n.rfind("/" + part + "_") + 1) == std::string::npos))
                if (w->Active) return w;
        }
        return nullptr;
    }
    // Clicks the button whose id is id in the window named part: found by moving the mouse over it.
    bool click(const std::string& part, const char* label, int pushed_id = -1)
    {
        for (int i = 0; i < 3; ++i) frame();  // popups and regions size themselves over their first frames
        ImGuiWindow* w = window_named(part);
        if (!w) {
            ADD_FAILURE() << "no window " << part;
            return false;
        }
        // The button's id as ImGui makes it: the window's id, the pushed int, the label.
        id_of = [&] {
            ImGui::PushOverrideID(w->ID);
            if (pushed_id >= 0) ImGui::PushID(pushed_id);
            const ImGuiID made = ImGui::GetID(label);
            if (pushed_id >= 0) ImGui::PopID();
            ImGui::PopID();
            return made;
        };
        frame();
        const ImGuiID id = made_id;
        ImGuiIO& io = ImGui::GetIO();
        for (float y = w->Pos.y; y < w->Pos.y + w->Size.y; y += 4)
            for (float x = w->Pos.x + 6; x < w->Pos.x + w->Size.x; x += 30) {
                io.MousePos = ImVec2(x, y);
                frame();
                if (GImGui->HoveredId != id) continue;
                io.MouseDown[0] = true;
                frame();
                io.MouseDown[0] = false;
                frame();
                frame();
                return true;
            }
        ADD_FAILURE() << "no button " << label << " in " << w->Name;
        return false;
    }
    bool popup_open(const char* name)
    {
        frame();
        frame();
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active;
    }

    VarnokLauncherCDescriptor d;
    VarnokLauncherCSettings s;
    std::unique_ptr<LauncherModel> m;
    VarnokLauncherCModProvider provider{};
    LauncherTheme theme;
    bool on_mods = false;
    std::function<ImGuiID()> id_of;
    ImGuiID made_id = 0;
};

// Card "Browse" and the Mods page's "Install": with no dialog program, or one that fails, the built-in
// browser opens and its pick reaches the card slot or the provider; a cancel opens nothing; an answer
// goes straight there.
TEST_F(PickerButtons, OpenFilePickersFallBackToTheBuiltInBrowser)
{
    WorkDir dir("picker_open");
    const std::string card = (dir / "saves.mcd").string(), package = (dir / "extra.zezaze").string();
    write_file(card, std::string(131072, '\0'));
    write_file(package, "zip");
    const std::string install_label = std::string(launcher_i18n_text("Install")) + " .zezaze",
                      install_popup = std::string(launcher_i18n_text("Install Mod Package")) + "##builtin";
    const struct Picker {
        const char* name;
        bool mods;
        const char* window;
        int pushed;
        const char* label;
        const char* popup;
        std::string chosen;
    } pickers[] = {
        {"card Browse", false, "mcp0", 0, launcher_i18n_text("Browse"), "Select memory card image##builtin", card},
        {"mod Install", true, "page", -1, install_label.c_str(), install_popup.c_str(), package},
    };
    enum Mode { kNone, kFails, kCancels, kAnswers };
    for (const Picker& p : pickers)
        for (Mode mode : {kNone, kFails, kCancels, kAnswers}) {
            SCOPED_TRACE(std::string(p.name) + ", dialog " + std::to_string(mode));
            StandInDialogs fake("open");
            if (mode == kFails) fake.install("zenity", StandInDialogs::kFails);
            if (mode == kCancels) fake.install("zenity", StandInDialogs::kCancels);
            if (mode == kAnswers) fake.install("zenity", StandInDialogs::kAnswers), fake.answer_with(p.chosen);
            on_mods = p.mods;
            launcher_model_set_memcard_path(m.get(), 0, "");
            g_installed.clear();
            ASSERT_TRUE(click(p.window, p.label, p.pushed));
            const auto delivered = [&] { return p.mods ? g_installed : std::string(m->settings.card_path[0]); };
            EXPECT_STREQ(g_picker_notice, "");
            if (mode == kCancels || mode == kAnswers) {
                EXPECT_FALSE(g_rom_picker.open);
                EXPECT_FALSE(popup_open(p.popup));
                EXPECT_EQ(delivered(), mode == kAnswers ? p.chosen : std::string());
                continue;
            }
            ASSERT_TRUE(g_rom_picker.open);
            ASSERT_TRUE(popup_open(p.popup));
            EXPECT_EQ(delivered(), "");
            // The file typed into the browser's file field (it has the keyboard), then "Use selected file".
            EXPECT_STREQ(g_rom_picker.selected, "");
            ImGui::GetIO().AddInputCharactersUTF8(p.chosen.c_str());
            frame();
            frame();
            EXPECT_EQ(std::string(g_rom_picker.selected), p.chosen);
            ASSERT_TRUE(click(p.popup, "Use selected file"));
            EXPECT_FALSE(g_rom_picker.open);
            EXPECT_EQ(delivered(), p.chosen);
        }
}

// Card "New" (a save picker) and the folder pickers have no browser: with no dialog program, or one
// that fails, the launcher says which until OK; a cancel says nothing and changes nothing.
TEST_F(PickerButtons, SaveAndFolderPickersSayWhyNothingOpened)
{
    WorkDir dir("picker_save");
    const std::string fresh = (dir / "fresh.mcd").string();
    enum Mode { kNone, kFails, kCancels, kAnswers };
    const char* const kNotFound = "No file picker program (zenity or kdialog) was found.";
    const char* const kFailed = "The file picker program (zenity or kdialog) could not be started or failed.";
    for (Mode mode : {kNone, kFails, kCancels, kAnswers}) {
        SCOPED_TRACE("dialog " + std::to_string(mode));
        StandInDialogs fake("save");
        if (mode == kFails) fake.install("kdialog", StandInDialogs::kIsKilled);
        if (mode == kCancels) fake.install("zenity", StandInDialogs::kCancels);
        if (mode == kAnswers) fake.install("zenity", StandInDialogs::kAnswers), fake.answer_with(fresh);
        launcher_model_set_memcard_path(m.get(), 1, "");
        ASSERT_TRUE(click("mcp1", launcher_i18n_text("New"), 1));
        EXPECT_FALSE(g_rom_picker.open);
        const char* want = mode == kNone ? kNotFound : mode == kFails ? kFailed : "";
        EXPECT_STREQ(g_picker_notice, want);
        EXPECT_EQ(std::string(m->settings.card_path[1]), mode == kAnswers ? fresh : std::string());
        EXPECT_EQ(fs::exists(fresh), mode == kAnswers);
        if (want[0]) {
            ASSERT_TRUE(popup_open("No file picker##picker_notice"));
            ASSERT_TRUE(click("No file picker##picker_notice", "OK"));
            EXPECT_STREQ(g_picker_notice, "");
            EXPECT_FALSE(popup_open("No file picker##picker_notice"));
        } else {
            EXPECT_FALSE(popup_open("No file picker##picker_notice"));
        }
        // A folder picker, as the texture-pack and music folder buttons call it.
        char folder[512] = "stale";
        fake.answer_with(dir.path().string());
        EXPECT_EQ(launcher_ui_pick_folder(m.get(), "Select folder", folder, sizeof folder), mode == kAnswers ? 1 : 0);
        EXPECT_STREQ(folder, mode == kAnswers ? dir.path().c_str() : "");
        EXPECT_STREQ(g_picker_notice, want);
        g_picker_notice[0] = 0;
    }
}

// "New" onto an existing card with saves, chosen in the save dialog: the launcher asks; Cancel keeps
// every byte and the slot's card, "Replace" formats it and selects it.
TEST_F(PickerButtons, NewCardOverAnExistingCardAsksFirst)
{
    WorkDir dir("picker_replace");
    std::string saves(131072, '\0');
    saves[0] = 'M', saves[1] = 'C', saves[128] = 0x51;
    const std::string card = (dir / "card1.mcd").string();
    write_file(card, saves);
    StandInDialogs fake("replace");
    fake.install("zenity", StandInDialogs::kAnswers);
    fake.answer_with(card);
    launcher_model_set_memcard_path(m.get(), 0, "");
    for (const char* answer : {"Cancel", "Replace"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(click("mcp0", launcher_i18n_text("New"), 0));
        ASSERT_TRUE(popup_open("Replace memory card?"));
        EXPECT_EQ(test_files::read_whole_file(card), saves);
        EXPECT_STREQ(m->settings.card_path[0], "");
        ASSERT_TRUE(click("Replace memory card?", std::strcmp(answer, "Cancel") ? answer : launcher_i18n_text(answer)));
        EXPECT_FALSE(popup_open("Replace memory card?"));
    }
    const std::string now = test_files::read_whole_file(card);
    ASSERT_EQ(now.size(), 131072u);
    EXPECT_EQ(static_cast<unsigned char>(now[128]), 0xA0);  // its first save is gone: a free directory frame
    EXPECT_STREQ(m->settings.card_path[0], card.c_str());
}

// A path of exactly n bytes under root ending in tail; the folders on the way are made.
fs::path path_of_length(const fs::path& root, size_t n, const std::string& tail)
{
    std::string p = root.string();
    while (n - p.size() - 1 > 200) p += "/" + std::string(150, 'd');
    fs::create_directories(p);
    return p + "/" + std::string(n - p.size() - 1 - tail.size(), 'c') + tail;
}

// A chosen path that does not fit the 512-byte field it goes to is refused whole wherever it enters:
// a dialog program's answer to card Browse, the built-in browser's choice (card and game), the save
// dialog of card New and a folder dialog. 511 bytes are taken whole; 512, 579 and 1,023 change
// nothing (the slot, the block start-up writes to settings.toml, every card's bytes, no card made
// at the cut name) and the error line names the length and the limit.
TEST_F(PickerButtons, ChosenPathsThatDoNotFitAreRefusedWhole)
{
    WorkDir dir("picker_long");
    std::string saves(131072, '\0');
    saves[0] = 'M', saves[1] = 'C', saves[128] = 0x51;
    const std::string prev = (dir / "prev.mcd").string();
    write_file(prev, saves);
    const std::string disc = (dir / "game.cue").string();
    write_file(disc, "FILE \"game.bin\" BINARY\n");
    enum Entry { kBrowseAnswer, kBrowseBuiltin, kGameBuiltin, kNewAnswer, kFolderAnswer };
    const char* const names[] = {"card Browse, dialog", "card Browse, built-in", "game, built-in", "card New, dialog", "folder, dialog"};
    for (size_t n : {511u, 512u, 579u, 1023u})
        for (Entry e : {kBrowseAnswer, kBrowseBuiltin, kGameBuiltin, kNewAnswer, kFolderAnswer}) {
            SCOPED_TRACE(std::string(names[e]) + ", " + std::to_string(n) + " bytes");
            const bool fits = n < 512;
            const fs::path base = dir / (std::to_string(n) + "_" + std::to_string(e));
            const std::string chosen = path_of_length(base, n, e == kGameBuiltin ? ".cue" : e == kFolderAnswer ? "f" : ".mcd").string();
            ASSERT_EQ(chosen.size(), n);
            if (e == kFolderAnswer) fs::create_directories(chosen);
            else if (e == kGameBuiltin) write_file(chosen, "FILE \"game.bin\" BINARY\n");
            else if (e != kNewAnswer) write_file(chosen, saves);
            launcher_model_set_memcard_path(m.get(), 0, prev.c_str());
            launcher_model_set_rom(m.get(), disc.c_str());
            m->rom_patch_status[0] = 0;
            VarnokLauncherCSettings before, after;
            launcher_model_commit(m.get(), &before);
            StandInDialogs fake("long");
            fake.install("zenity", StandInDialogs::kAnswers);
            fake.answer_with(chosen);
            char folder[512] = "stale";
            if (e == kBrowseAnswer) {
                ASSERT_TRUE(click("mcp0", launcher_i18n_text("Browse"), 0));
            } else if (e == kNewAnswer) {
                ASSERT_TRUE(click("mcp0", launcher_i18n_text("New"), 0));
            } else if (e == kFolderAnswer) {
                EXPECT_EQ(launcher_ui_pick_folder(m.get(), "Select folder", folder, sizeof folder), fits ? 1 : 0);
            } else {
                fake.remove("zenity");  // no dialog program: the built-in browser
                const char* popup = "Select game file##builtin";
                if (e == kBrowseBuiltin) {
                    ASSERT_TRUE(click("mcp0", launcher_i18n_text("Browse"), 0));
                    popup = "Select memory card image##builtin";
                } else {
                    static const char* const kDiscs[] = {"*.cue"};
                    request_file_picker(m.get(), PICK_GAME, nullptr, kDiscs, 1, "Disc image (.cue)", false);
                }
                ASSERT_TRUE(popup_open(popup));
                g_rom_picker.selected[0] = 0;
                g_rom_picker.focus_request = true;
                frame();
                ImGui::GetIO().AddInputCharactersUTF8(chosen.c_str());
                frame();
                frame();
                ASSERT_EQ(std::string(g_rom_picker.selected), chosen);
                ASSERT_TRUE(click(popup, "Use selected file"));
                // Refused, the browser stays open and says why; taken, it closes.
                EXPECT_EQ(g_rom_picker.open, !fits);
                if (!fits) {
                    EXPECT_NE(std::string(g_rom_picker.message).find("at most 511 bytes"), std::string::npos) << g_rom_picker.message;
                    ASSERT_TRUE(click(popup, launcher_i18n_text("Cancel")));
                }
                EXPECT_FALSE(g_rom_picker.open);
            }
            const std::string status = m->rom_patch_status;
            if (fits) {
                EXPECT_EQ(status, "");
                if (e == kGameBuiltin) EXPECT_EQ(std::string(launcher_model_rom_path(m.get())), chosen);
                else if (e == kFolderAnswer) EXPECT_EQ(std::string(folder), chosen);
                else EXPECT_EQ(std::string(m->settings.card_path[0]), chosen);
                if (e == kNewAnswer) EXPECT_EQ(fs::file_size(chosen), 131072u);
                continue;
            }
            EXPECT_NE(status.find("is " + std::to_string(n) + " bytes long"), std::string::npos) << status;
            EXPECT_NE(status.find("at most 511 bytes"), std::string::npos) << status;
            EXPECT_STREQ(m->settings.card_path[0], prev.c_str());
            EXPECT_STREQ(launcher_model_rom_path(m.get()), disc.c_str());
            if (e == kFolderAnswer) EXPECT_STREQ(folder, "");
            launcher_model_commit(m.get(), &after);
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
            EXPECT_EQ(test_files::read_whole_file(prev), saves);
            if (e == kBrowseAnswer || e == kBrowseBuiltin) EXPECT_EQ(test_files::read_whole_file(chosen), saves);
            EXPECT_FALSE(fs::exists(chosen.substr(0, 511)));  // no card at the cut name
            if (e == kNewAnswer) EXPECT_FALSE(fs::exists(chosen));
            EXPECT_FALSE(m->card_replace_open);
        }
}

// A pick of the caller's own goes to its deliverer only when it fits the field the caller names (none
// named: any length); a save dialog's answer that does not fit leaves the caller's buffer empty.
TEST_F(PickerButtons, OwnPicksAndSaveAnswersKeepToTheirField)
{
    WorkDir dir("picker_own");
    const struct Case {
        size_t n, limit;
        bool taken;
    } cases[] = {{511, 512, true}, {512, 512, false}, {579, 512, false}, {1023, 1024, true}, {1023, 0, true}, {1024, 1024, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " bytes, field " + std::to_string(c.limit));
        const std::string chosen = path_of_length(dir / std::to_string(c.n), c.n, ".glsl").string();
        write_file(chosen, "void main() {}\n");
        StandInDialogs fake("own");
        fake.install("zenity", StandInDialogs::kAnswers);
        fake.answer_with(chosen);
        m->rom_patch_status[0] = 0;
        std::string got = "none";
        static const char* const kShaders[] = {"*.glsl"};
        request_file_picker(m.get(), "Select GLSL shader", kShaders, 1, "GLSL shader (.glsl)",
                            [&](LauncherModel*, const char* path) { got = path; }, false, c.limit);
        EXPECT_EQ(got, c.taken ? chosen : std::string("none"));
        EXPECT_EQ(m->rom_patch_status[0] != 0, !c.taken);
        char buf[512] = "stale";
        EXPECT_EQ(launcher_ui_pick_save_file(m.get(), "Save", nullptr, 0, nullptr, buf, sizeof buf), c.n < 512 ? 1 : 0);
        EXPECT_EQ(std::string(buf), c.n < 512 ? chosen : std::string());
    }
}

// The built-in browser's rows in a folder holding a 1,023-byte file and two longer ones that begin
// with its whole path (1,024 and 1,031 bytes): the 1,023-byte row fills the file field and is delivered
// whole; a click on either longer row leaves the field as it was (it would hold the 1,023-byte
// neighbour) and says why, in a line wrapped inside the browser.
TEST_F(PickerButtons, BrowserRowsTooLongForTheFileFieldAreRefusedWhole)
{
    WorkDir dir("browser_rows");
    const fs::path shortest = path_of_length(dir / "rows", 1023, "");
    const std::string names[3] = {shortest.string(), shortest.string() + "4", shortest.string() + "1234.cfg"};
    ASSERT_EQ(names[1].size(), 1024u);
    ASSERT_EQ(names[2].size(), 1031u);
    for (const std::string& n : names) write_file(n, "x");
    const std::string folder = shortest.parent_path().string();
    const char* home = std::getenv("HOME");
    const std::string old_home = home ? home : "";
    setenv("HOME", folder.c_str(), 1);
    unsetenv("VARNOK_APPIMAGE_PATH");
    std::string got = "none";
    {
        BuiltinOnly builtin;
        request_file_picker(m.get(), "Select a file", nullptr, 0, nullptr, [&](LauncherModel*, const char* path) { got = path; }, false, 0);
    }
    if (home) setenv("HOME", old_home.c_str(), 1);
    ASSERT_TRUE(g_rom_picker.open);
    ASSERT_EQ(std::string(g_rom_picker.folder), folder);
    const std::string row = [](const std::string& p) { return p.substr(p.rfind('/') + 1) + "##" + p; }(names[0]);
    for (int i : {1, 2}) {
        SCOPED_TRACE(names[i].size());
        const std::string label = names[i].substr(names[i].rfind('/') + 1) + "##" + names[i];
        ASSERT_TRUE(click("##builtin_picker_entries", label.c_str()));
        EXPECT_STREQ(g_rom_picker.selected, "");
        EXPECT_EQ(std::string(g_rom_picker.message), "The chosen path is " + std::to_string(names[i].size()) +
                                                         " bytes long; the launcher holds paths of at most 1023 bytes. Nothing was changed.");
        ImGuiWindow* w = window_named("Select a file##builtin");
        ASSERT_NE(w, nullptr);
        EXPECT_LE(w->ContentSize.x, w->Size.x - 2 * ImGui::GetStyle().WindowPadding.x + 1);  // wrapped, not cut at the edge
        ASSERT_TRUE(click("Select a file##builtin", "Use selected file"));
        EXPECT_EQ(got, "none");
        EXPECT_TRUE(g_rom_picker.open);
    }
    ASSERT_TRUE(click("##builtin_picker_entries", row.c_str()));
    EXPECT_EQ(std::string(g_rom_picker.selected), names[0]);
    EXPECT_STREQ(g_rom_picker.message, "");
    // Folder rows and Home keep to the 1,024-byte folder field the same way: a longer folder is not
    // entered (the folder, the chosen file and the message stay as they were), one that fits is.
    const std::string inside = folder + "/" + std::string(1024 - folder.size() - 1, 'e');
    const std::string fits = folder + "/sub";
    ASSERT_EQ(inside.size(), 1024u);
    fs::create_directories(inside);
    fs::create_directories(fits);
    const std::string inside_row = "[Folder] " + inside.substr(inside.rfind('/') + 1) + "##" + inside;
    ASSERT_TRUE(click("##builtin_picker_entries", inside_row.c_str()));
    EXPECT_EQ(std::string(g_rom_picker.folder), folder);
    EXPECT_EQ(std::string(g_rom_picker.selected), names[0]);
    EXPECT_NE(std::string(g_rom_picker.message).find("is 1024 bytes long"), std::string::npos) << g_rom_picker.message;
    ASSERT_TRUE(click("##builtin_picker_entries", ("[Folder] sub##" + fits).c_str()));
    EXPECT_EQ(std::string(g_rom_picker.folder), fits);
    EXPECT_STREQ(g_rom_picker.selected, "");
    EXPECT_STREQ(g_rom_picker.message, "");
    setenv("HOME", inside.c_str(), 1);
    lm_copy_text(g_rom_picker.selected, sizeof g_rom_picker.selected, names[0].c_str());
    ASSERT_TRUE(click("Select a file##builtin", "Home"));
    EXPECT_EQ(std::string(g_rom_picker.folder), fits);
    EXPECT_EQ(std::string(g_rom_picker.selected), names[0]);
    EXPECT_NE(std::string(g_rom_picker.message).find("is 1024 bytes long"), std::string::npos) << g_rom_picker.message;
    setenv("HOME", folder.c_str(), 1);
    ASSERT_TRUE(click("Select a file##builtin", "Home"));
    if (home) setenv("HOME", old_home.c_str(), 1);
    EXPECT_EQ(std::string(g_rom_picker.folder), folder);
    EXPECT_STREQ(g_rom_picker.selected, "");
    EXPECT_STREQ(g_rom_picker.message, "");
    ASSERT_TRUE(click("##builtin_picker_entries", row.c_str()));
    ASSERT_TRUE(click("Select a file##builtin", "Use selected file"));
    EXPECT_EQ(got, names[0]);
    EXPECT_FALSE(g_rom_picker.open);
}

// New into a folder that is not there, or one that cannot be written, makes nothing and says why in
// the error line; the slot keeps its card.
TEST_F(PickerButtons, NewCardThatCannotBeMadeSaysWhy)
{
    WorkDir dir("picker_new_fails");
    const std::string prev = (dir / "prev.mcd").string();
    write_file(prev, std::string(131072, '\0'));
    fs::create_directories(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    const bool root = ::geteuid() == 0;  // root writes anywhere: only the missing folder then
    const struct Case {
        std::string path;
        const char* reason;
    } cases[] = {{(dir / "missing" / "card.mcd").string(), "No such file or directory"},
                 {(dir / "ro" / "card.mcd").string(), "Permission denied"}};
    for (const Case& c : cases) {
        if (root && std::strcmp(c.reason, "Permission denied") == 0) continue;
        SCOPED_TRACE(c.path);
        launcher_model_set_memcard_path(m.get(), 1, prev.c_str());
        m->rom_patch_status[0] = 0;
        StandInDialogs fake("new_fails");
        fake.install("zenity", StandInDialogs::kAnswers);
        fake.answer_with(c.path);
        ASSERT_TRUE(click("mcp1", launcher_i18n_text("New"), 1));
        EXPECT_EQ(std::string(m->rom_patch_status), "cannot create " + c.path + ": " + c.reason);
        EXPECT_STREQ(m->settings.card_path[1], prev.c_str());
        EXPECT_FALSE(fs::exists(c.path));
    }
    fs::permissions(dir / "ro", fs::perms::owner_all);
}

TEST(ShaderPresets, NamesInTitleCaseSortedByBytes)
{
    WorkDir dir("shaders");
    const fs::path root = dir / "assets/shaders";
    for (const char* d : {"_private", "Retro", "crt", ".git", "deep/_x"}) fs::create_directories(root / d);
    for (const char* f : {"_private/test.glsl", ".hidden.glslp", "Retro/scan_lines.GLSL", "crt/crt-geom.glslp", "xy.glsl",
                          "xY.glsl", "B.glsl", "notes.txt", "deep/_x/y.glsl", ".git/z.glsl", "plain.GlSlP"})
        touch(root / f);
    const std::vector<ShaderPresetEntry> got = launcher_shader_presets_scan("assets/shaders");
    const std::vector<std::pair<std::string, std::string>> want = {
        {"B", "assets/shaders/B.glsl"},
        {"Crt Crt Geom", "assets/shaders/crt/crt-geom.glslp"},
        {"Plain", "assets/shaders/plain.GlSlP"},
        {"Retro Scan Lines", "assets/shaders/Retro/scan_lines.GLSL"},
        {"XY", "assets/shaders/xY.glsl"},  // byte order: "Y" before "y"
        {"Xy", "assets/shaders/xy.glsl"},
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].first) << i;
        EXPECT_EQ(got[i].path, want[i].second) << i;
    }
    EXPECT_TRUE(launcher_shader_presets_scan("assets/none").empty());
}

}  // namespace
