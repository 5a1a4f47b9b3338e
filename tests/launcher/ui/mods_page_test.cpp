// The Mods page over the real mod provider and a temporary mods tree: "Enable all" is all or nothing
// (a refused third switch of five undoes the first two), an integer option typed as 47 on a grid of
// 10 from 5 commits 45; with a fake provider whose rollback is refused, the status names what stayed.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/shell/shell.h"
#include "launcher/ui/ui.h"
#include "mods/provider/mod_provider.h"
#include "mods/runtime/runtime_fixture.h"
#include "launcher/imgui_headless.h"

using namespace modrt_test;

namespace {

// Checks bulk switching, option entry, integer snapping and search matching of the launcher's mod
// page. The ModsPage fixture installs a five-feature manifest, starts the runtime and hands its
// provider to a zeroed LauncherModel; tests then change state through the page code and read it
// back from the provider. ImGuiFrames supplies the headless context, which must exist before a
// page is drawn, and each simulated key or click is spread over frames. The last test swaps in a
// table of plain functions whose shared state is reached through g_fake.
ImGuiWindow* child(const char* name)
{
    // ImGui names a child window "parent/name_XXXXXXXX", so the slash and underscore anchor the
    // match to a whole child name.
    const std::string part = std::string("/") + name + "_";
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const std::string n = w->Name;
        const size_t at = n.rfind(part);
        // A later slash means the window is nested inside the wanted pane, so it is skipped.
        if (at != std::string::npos && n.find('/', at + 1) == std::string::npos) return w;
    }
    return nullptr;
}

struct ImGuiFrames {
    LauncherTheme theme;
    void start()
    {
        ImGuiIO& io = imgui_headless_context();
        // These are the KeysDown indices the tests press: 1 is Tab and 2 is Enter.
        io.KeyMap[ImGuiKey_Tab] = 1;
        io.KeyMap[ImGuiKey_Enter] = 2;
        launcher_theme_for("psx", &theme);
        // g_th points into this object, so stop() clears it before the object goes away.
        g_th = &theme;
    }
    void stop()
    {
        g_th = nullptr;
        ImGui::DestroyContext();
    }
    template <typename Draw>
    void frame(Draw draw)
    {
        imgui_headless_page_begin("page", 1100, 700);
        draw();
        ImGui::End();
        ImGui::Render();
    }
};

std::string feature_block(const char* id)
{
    // Each feature starts disabled, so a rollback to the initial state reads as 0 for all five.
    return std::string("[[feature]]\nid = \"") + id + "\"\nname = \"Feature " + id + "\"\ndefault_enabled = false\n";
}

class ModsPage : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        // Five features; "c" keeps lo <= hi while it is on, and "a" has an integer on a grid of 10 from 5.
        std::string manifest = head("five");
        // Manifest order matters: "c" must come third, so that "a" and "b" are already on when it
        // is refused.
        for (const char* f : {"a", "b", "c", "d", "e"}) manifest += feature_block(f);
        manifest +=
            "[[option]]\nfeature = \"a\"\nid = \"n\"\nlabel = \"Amount\"\ntype = \"integer\"\nmin = 5\nmax = 100\nstep = 10\n"
            "default = 15\n"
            "[[option]]\nfeature = \"c\"\nid = \"lo\"\nlabel = \"Lo\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n"
            "[[option]]\nfeature = \"c\"\nid = \"hi\"\nlabel = \"Hi\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 2\n"
            "[[constraint]]\nfeature = \"c\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"lo\", \"hi\"]\n";
        install("five", manifest);
        ASSERT_TRUE(init());
        p = PSXVarnokV4::mod_runtime_launcher_provider();
        m = std::make_unique<LauncherModel>();
        // The model does not go through launcher_model_init here; apart from the provider, its
        // fields are zero.
        std::memset(m.get(), 0, sizeof *m);
        m->mod_provider = p;
        ui.start();
    }
    void TearDown() override
    {
        ui.stop();
        RuntimeTest::TearDown();
    }
    std::string enabled_flags()
    {
        std::string out;
        VarnokLauncherCModFeature f;
        for (int i = 0; i < p->feature_count(p->user); ++i) {
            std::memset(&f, 0, sizeof f);
            // EXPECT rather than ASSERT, because a gtest ASSERT can't be used in a function that
            // returns a value.
            EXPECT_EQ(p->feature_get(p->user, i, &f), 1);
            out += std::string(f.id) + "=" + (f.enabled ? "1" : "0") + " ";
        }
        return out;
    }
    const VarnokLauncherCModProvider* p = nullptr;
    std::unique_ptr<LauncherModel> m;
    ImGuiFrames ui;
};

TEST_F(ModsPage, EnableAllRollsBackWhenTheThirdOfFiveFails)
{
    ASSERT_EQ(p->feature_count(p->user), 5);
    // While "c" is off its options may break the order; switching it on is then refused.
    ASSERT_EQ(p->feature_set_option(p->user, "five", "c", "lo", "9"), 1) << p->error(p->user);
    EXPECT_STREQ(set_all_mod_features(m.get(), true), "five/c: Lo must be less than or equal to Hi");
    EXPECT_EQ(enabled_flags(), "a=0 b=0 c=0 d=0 e=0 ");

    // With lo back at 1 and hi still at its default 2, the constraint holds and the same call can
    // succeed.
    ASSERT_EQ(p->feature_set_option(p->user, "five", "c", "lo", "1"), 1);
    EXPECT_STREQ(set_all_mod_features(m.get(), true), "All mod features enabled. Changes apply on PLAY.");
    EXPECT_EQ(enabled_flags(), "a=1 b=1 c=1 d=1 e=1 ");
    EXPECT_STREQ(set_all_mod_features(m.get(), false), "All mod features disabled. Changes apply on PLAY.");
    EXPECT_EQ(enabled_flags(), "a=0 b=0 c=0 d=0 e=0 ");
}

TEST_F(ModsPage, IntegerTypedAs47CommitsOnTheStepGrid)
{
    ImGuiIO& io = ImGui::GetIO();
    auto draw = [&] { draw_mods(m.get(), ui.theme); };
    ui.frame(draw);
    ui.frame(draw);
    ImGuiWindow* detail = child("##mod_feature_detail");
    ASSERT_NE(detail, nullptr);
    // Focus the detail pane (a click on its empty lower part), then Tab to its only text field.
    io.MousePos = ImVec2(detail->Pos.x + 20, detail->Pos.y + detail->Size.y - 12);
    // ImGui detects a click from the change between frames, so press and release each need a frame
    // of their own.
    io.MouseDown[0] = true;
    ui.frame(draw);
    io.MouseDown[0] = false;
    ui.frame(draw);
    io.KeysDown[1] = true;
    ui.frame(draw);
    io.KeysDown[1] = false;
    ui.frame(draw);
    ASSERT_NE(ImGui::GetActiveID(), 0u) << "the integer field took the focus";
    io.AddInputCharacter('4');
    io.AddInputCharacter('7');
    ui.frame(draw);
    VarnokLauncherCModOption o;
    std::memset(&o, 0, sizeof o);
    ASSERT_EQ(p->feature_option_get(p->user, "five", "a", 0, &o), 1);
    EXPECT_STREQ(o.value, "15") << "nothing is committed while typing";
    io.KeysDown[2] = true;
    ui.frame(draw);
    io.KeysDown[2] = false;
    ui.frame(draw);
    ASSERT_EQ(p->feature_option_get(p->user, "five", "a", 0, &o), 1);
    // 47 lies 42 above the minimum 5, which is four whole steps of 10, giving 5 + 40 = 45. It also
    // shows that the typed digits replaced the old 15: 1547 would clamp to 100 and end on 95.
    EXPECT_STREQ(o.value, "45");
    EXPECT_STREQ(m->mods_status, "") << "the provider accepted the snapped value";
}

TEST(ModIntegerRule, ClampThenStepGridFromTheMinimum)
{
    // The step rounds down, not to the nearest: 200 clamps to 100 and lands on 95, and -7 on a
    // grid of 4 from -10 gives -10, not -6. Step 0 leaves the clamped value alone. In the last
    // case the distance from lo to the value doesn't fit in int64_t, yet it is a multiple of 3, so
    // INT64_MAX stays.
    struct Case {
        int64_t value, lo, hi, step, want;
    } cases[] = {
        {47, 5, 100, 10, 45},   {200, 5, 100, 10, 95}, {-3, 5, 100, 10, 5}, {45, 5, 100, 10, 45},
        {7, 0, 10, 0, 7},       {-7, -10, 10, 4, -10}, {INT64_MAX, INT64_MIN, INT64_MAX, 3, INT64_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mod_integer_commit_value(c.value, c.lo, c.hi, c.step), c.want) << c.value << " step " << c.step;
}

TEST(ModSearch, MatchesIgnoringCaseOverNameIdAuthorDescription)
{
    VarnokLauncherCModPackage pkg;
    std::memset(&pkg, 0, sizeof pkg);
    std::snprintf(pkg.name, sizeof pkg.name, "Widescreen");
    std::snprintf(pkg.description, sizeof pkg.description, "A mod for wide displays");
    // Only the description contains "mod", so this hit proves both the case folding and the search
    // beyond the name. An empty or null query matches too.
    EXPECT_TRUE(mod_text_matches("MOD", pkg));
    EXPECT_TRUE(mod_text_matches("", pkg));
    EXPECT_TRUE(mod_text_matches(nullptr, pkg));
    EXPECT_FALSE(mod_text_matches("texture", pkg));
}

// A fake provider: three features off; switching "c" on is refused, and so is switching "a" back.
struct Fake {
    bool on[3] = {false, false, false};
    // Holds every attempted switch in order, refused ones included, as "package/feature" plus + or
    // -.
    std::vector<std::string> calls;
    std::string error;
};
// The callbacks ignore their user pointer, so this must be set before the table is used.
Fake* g_fake = nullptr;
const char* kIds[3] = {"a", "b", "c"};
int32_t fake_count(void*) { return 3; }
int32_t fake_get(void*, int i, VarnokLauncherCModFeature* out)
{
    if (i < 0 || i > 2) return 0;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->package_id, sizeof out->package_id, "p");
    std::snprintf(out->id, sizeof out->id, "%s", kIds[i]);
    out->enabled = g_fake->on[i];
    return 1;
}
int32_t fake_enable(void*, const char* pkg, const char* feature, int on)
{
    // Logged before the refusals below, so that a failed attempt still shows up in the sequence.
    g_fake->calls.push_back(std::string(pkg) + "/" + feature + (on ? "+" : "-"));
    // Ids are single letters, so 'a' to 'c' map to indices 0 to 2.
    const int i = feature[0] - 'a';
    if (i == 2 && on) {
        g_fake->error = "c cannot be switched on";
        return 0;
    }
    if (i == 0 && !on) {
        g_fake->error = "a is stuck";
        return 0;
    }
    g_fake->on[i] = on != 0;
    return 1;
}
// The pointer refers to the live string, which the next refusal overwrites. A caller that rolls
// back has to keep the first message before it switches anything else.
const char* fake_error(void*) { return g_fake->error.c_str(); }

TEST(ModEnableAll, ARefusedRollbackNamesTheFeaturesLeftChanged)
{
    Fake fake;
    g_fake = &fake;
    VarnokLauncherCModProvider table;
    std::memset(&table, 0, sizeof table);
    table.feature_count = fake_count;
    table.feature_get = fake_get;
    table.feature_enable = fake_enable;
    table.error = fake_error;
    LauncherModel* m = new LauncherModel;
    std::memset(m, 0, sizeof *m);
    m->mod_provider = &table;
    const std::string status = set_all_mod_features(m, true);
    // The undo runs in reverse order and covers only the switches that succeeded, so there is no
    // "p/c-".
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"p/a+", "p/b+", "p/c+", "p/b-", "p/a-"}));
    // The reason is still the refusal of "c", although undoing "a" has since set the error to "a
    // is stuck".
    EXPECT_EQ(status, "c cannot be switched on Rollback failed; still changed: p/a");
    EXPECT_TRUE(fake.on[0]);
    EXPECT_FALSE(fake.on[1]);
    // Without a feature_enable slot the switch is a failed call.
    table.feature_enable = nullptr;
    // "a" is still on, so there is something to switch off. The text is the generic one, even
    // though fake.error still holds "a is stuck".
    EXPECT_STREQ(set_all_mod_features(m, false), "The mod operation failed.");
    delete m;
    // fake lives on this test's stack, so the global must not outlast it.
    g_fake = nullptr;
}

}  // namespace
