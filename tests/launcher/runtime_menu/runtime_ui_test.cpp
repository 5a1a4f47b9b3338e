// The in-game runtime menu: the model's value steps, navigation and the seven input actions against a
// host fake; the standard item set; the software renderer's geometry and colours on a 320x240 buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/runtime_menu/runtime_ui.h"

namespace {

// The host: one int value per item (by index in the item array), call logs.
struct Host {
    const VarnokRuntimeUiItem* base = nullptr;
    int values[16] = {};
    bool readable[16] = {};
    bool enabled[16] = {};
    bool set_ok = true;
    int sets = 0, changes = 0, activations = 0;
    std::vector<int> visibility;
    std::string text = "old name";
    std::string committed;
    int index(const VarnokRuntimeUiItem* it) const { return (int)(it - base); }
};

int get_value(void* u, const VarnokRuntimeUiItem* it, int* out)
{
    Host* h = (Host*)u;
    if (!h->readable[h->index(it)]) return 0;
    *out = h->values[h->index(it)];
    return 1;
}
int set_value(void* u, const VarnokRuntimeUiItem* it, int v)
{
    Host* h = (Host*)u;
    ++h->sets;
    if (!h->set_ok) return 0;
    h->values[h->index(it)] = v;
    return 1;
}
int activate(void* u, const VarnokRuntimeUiItem*)
{
    ++((Host*)u)->activations;
    return 1;
}
int is_enabled(void* u, const VarnokRuntimeUiItem* it)
{
    Host* h = (Host*)u;
    return h->enabled[h->index(it)];
}
void changed(void* u) { ++((Host*)u)->changes; }
void visibility(void* u, int open) { ((Host*)u)->visibility.push_back(open); }
int get_text(void* u, const VarnokRuntimeUiItem*, char* buf, size_t len)
{
    std::snprintf(buf, len, "%s", ((Host*)u)->text.c_str());
    return 1;
}
int set_text(void* u, const VarnokRuntimeUiItem*, const char* t)
{
    ((Host*)u)->committed = t;
    return 1;
}

const char* const kLabels3[] = {"Low", "Mid", "High"};
const char* const kLabels2[] = {"Zero", "Two"};
const int32_t kValues2[] = {0, 2};

// Items 0..5 in "Display", 6 in "Audio", 7 without a section ("Settings").
const VarnokRuntimeUiItem kItems[] = {
    {"a.toggle", "Display", "Toggle", "Help of the toggle", VARNOK_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"a.range", "Display", "Range", nullptr, VARNOK_RUNTIME_UI_RANGE, 0, 100, 5, nullptr, 0, nullptr},
    {"a.values", "Display", "Values", nullptr, VARNOK_RUNTIME_UI_CHOICE, 0, 2, 1, kLabels2, 2, kValues2},
    {"a.plain", "Display", "Plain", nullptr, VARNOK_RUNTIME_UI_CHOICE, 0, 2, 1, kLabels3, 3, nullptr},
    {"a.action", "Display", "Action", nullptr, VARNOK_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0, nullptr},
    {"a.text", "Display", "Name", nullptr, VARNOK_RUNTIME_UI_TEXT, 0, 0, 1, nullptr, 0, nullptr},
    {"b.volume", "Audio", "Volume", nullptr, VARNOK_RUNTIME_UI_RANGE, 0, 100, 5, nullptr, 0, nullptr},
    {"c.other", nullptr, "Other", nullptr, VARNOK_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
};

class RuntimeMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.base = kItems;
        for (int i = 0; i < 16; ++i) host.readable[i] = host.enabled[i] = true;
        VarnokRuntimeUiDesc d{};
        d.title = "Menu";
        d.items = kItems;
        d.item_count = sizeof kItems / sizeof kItems[0];
        d.user = &host;
        d.get_value = get_value;
        d.set_value = set_value;
        d.activate = activate;
        d.is_enabled = is_enabled;
        d.changed = changed;
        d.visibility = visibility;
        d.get_text = get_text;
        d.set_text = set_text;
        d.system_id = "psx";
        ui = varnok_runtime_ui_create(&d);
        ASSERT_NE(ui, nullptr);
    }
    void TearDown() override { varnok_runtime_ui_destroy(ui); }
    bool press(VarnokRuntimeUiInput a, bool repeat = false) { return varnok_runtime_ui_handle_input(ui, a, true, repeat); }
    Host host;
    VarnokRuntimeUi* ui = nullptr;
};

TEST_F(RuntimeMenu, SectionsInOrderOfFirstAppearance)
{
    ASSERT_EQ(ui->section_count, 3u);
    EXPECT_STREQ(ui->sections[0], "Display");
    EXPECT_STREQ(ui->sections[1], "Audio");
    EXPECT_STREQ(ui->sections[2], "Settings");
    EXPECT_EQ(varnok_runtime_ui_section_item_count(ui, 0), 6u);
    EXPECT_EQ(varnok_runtime_ui_section_item(ui, 1, 0), &kItems[6]);
    EXPECT_EQ(varnok_runtime_ui_section_item(ui, 0, 6), nullptr);
    EXPECT_EQ(varnok_runtime_ui_section_item(ui, 3, 0), nullptr);
    VarnokRuntimeUiDesc empty{};
    EXPECT_EQ(varnok_runtime_ui_create(&empty), nullptr);
    EXPECT_EQ(varnok_runtime_ui_create(nullptr), nullptr);
}

// One step of the current item: start value, direction, activate, repeat -> value after, status.
TEST_F(RuntimeMenu, ValueStepTable)
{
    struct Case {
        int item, start, direction;
        bool activate, repeat;
        int expect;
        const char* status;
    } cases[] = {
        {0, 0, +1, false, false, 1, "Saved"},   // toggle by right
        {0, 1, +1, true, false, 0, "Saved"},    // toggle by confirm
        {0, 1, +1, true, true, 1, ""},          // a repeated confirm on a toggle does nothing
        {1, 98, +1, false, false, 100, "Saved"},  // range clamps at its maximum
        {1, 100, +1, false, false, 100, ""},      // at the maximum: no change, no status
        {1, 50, +1, false, true, 55, "Saved"},    // a repeated right keeps stepping
        {1, 3, -1, false, false, 0, "Saved"},     // clamps at the minimum
        {2, 1, +1, false, false, 2, "Saved"},     // value not in the list: from position 0 to 1
        {2, 0, -1, false, false, 2, "Saved"},     // with values, left from the first wraps
        {3, 2, +1, false, false, 0, "Saved"},     // without values: (1 + 2 + 3 - 0) mod 3
        {3, 0, -1, false, false, 2, "Saved"},     // and left from 0 wraps to 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.item << " start " << c.start << " dir " << c.direction);
        host.values[c.item] = c.start;
        ui->status[0] = '\0';
        ui->status_frames = 0;
        varnok_runtime_ui_enter_section(ui, 0);
        ui->current_item = (uint64_t)c.item;
        const int changes = host.changes;
        varnok_runtime_ui_adjust_current(ui, c.direction, c.activate, c.repeat);
        EXPECT_EQ(host.values[c.item], c.expect);
        EXPECT_STREQ(ui->status, c.status);
        EXPECT_EQ(host.changes - changes, c.status[0] ? 1 : 0);
        EXPECT_EQ(ui->status_frames, c.status[0] ? 90u : 0u);
    }
}

TEST_F(RuntimeMenu, FailuresAndDisabledItemsChangeNothing)
{
    varnok_runtime_ui_enter_section(ui, 0);
    ui->current_item = 1;
    host.values[1] = 10;
    host.readable[1] = false;  // unreadable: no set at all
    varnok_runtime_ui_adjust_current(ui, 1, false, false);
    EXPECT_EQ(host.sets, 0);
    host.readable[1] = true;
    host.set_ok = false;  // a failing set: no status, no changed
    varnok_runtime_ui_adjust_current(ui, 1, false, false);
    EXPECT_EQ(host.sets, 1);
    EXPECT_EQ(ui->status_frames, 0u);
    EXPECT_EQ(host.changes, 0);
    host.set_ok = true;
    host.enabled[1] = false;
    varnok_runtime_ui_adjust_current(ui, 1, false, false);
    EXPECT_EQ(host.sets, 1);
    EXPECT_EQ(host.values[1], 10);
}

TEST_F(RuntimeMenu, ActionAndTextEntry)
{
    varnok_runtime_ui_enter_section(ui, 0);
    ui->current_item = 4;
    varnok_runtime_ui_adjust_current(ui, 1, false, false);  // right does not activate
    EXPECT_EQ(host.activations, 0);
    varnok_runtime_ui_adjust_current(ui, 1, true, true);  // nor a repeated confirm
    EXPECT_EQ(host.activations, 0);
    varnok_runtime_ui_adjust_current(ui, 1, true, false);
    EXPECT_EQ(host.activations, 1);
    EXPECT_STREQ(ui->status, "Done");

    ui->current_item = 5;
    ui->open = 1;
    varnok_runtime_ui_adjust_current(ui, 1, true, false);
    EXPECT_TRUE(varnok_runtime_ui_wants_text_input(ui));
    EXPECT_STREQ(ui->text_buf, "old name");
    EXPECT_TRUE(varnok_runtime_ui_commit_text(ui, &kItems[5], "new name"));
    EXPECT_EQ(host.committed, "new name");
    EXPECT_STREQ(ui->status, "Saved");
    char small[4];
    varnok_runtime_ui_current_text(ui, &kItems[5], small, sizeof small);
    EXPECT_STREQ(small, "old");
    ui->open = 0;
}

TEST_F(RuntimeMenu, SevenInputActions)
{
    // Closed: only a fresh toggle press opens; nothing else is used.
    EXPECT_FALSE(press(VARNOK_RUNTIME_UI_INPUT_DOWN));
    EXPECT_FALSE(press(VARNOK_RUNTIME_UI_INPUT_TOGGLE_MENU, true));
    EXPECT_FALSE(varnok_runtime_ui_handle_input(ui, VARNOK_RUNTIME_UI_INPUT_TOGGLE_MENU, false, false));
    EXPECT_TRUE(press(VARNOK_RUNTIME_UI_INPUT_TOGGLE_MENU));
    EXPECT_TRUE(varnok_runtime_ui_is_open(ui));
    EXPECT_EQ(host.visibility, std::vector<int>({1}));
    // Up from the first of three sections selects the third; down from the third the first.
    EXPECT_TRUE(press(VARNOK_RUNTIME_UI_INPUT_UP));
    EXPECT_EQ(ui->current_section, 2u);
    EXPECT_TRUE(press(VARNOK_RUNTIME_UI_INPUT_DOWN));
    EXPECT_EQ(ui->current_section, 0u);
    // Left/right outside a section change nothing; confirm enters; a repeated confirm outside does not.
    EXPECT_TRUE(press(VARNOK_RUNTIME_UI_INPUT_RIGHT));
    EXPECT_EQ(host.sets, 0);
    EXPECT_TRUE(press(VARNOK_RUNTIME_UI_INPUT_CONFIRM, true));
    EXPECT_FALSE(ui->in_section);
    EXPECT_TRUE(press(VARNOK_RUNTIME_UI_INPUT_CONFIRM));
    EXPECT_TRUE(ui->in_section);
    EXPECT_EQ(ui->current_item, 0u);
    // Inside: up wraps to the last item, down back to the first; right and confirm step the item.
    EXPECT_TRUE(press(VARNOK_RUNTIME_UI_INPUT_UP));
    EXPECT_EQ(ui->current_item, 5u);
    EXPECT_TRUE(press(VARNOK_RUNTIME_UI_INPUT_DOWN));
    EXPECT_EQ(ui->current_item, 0u);
    EXPECT_TRUE(press(VARNOK_RUNTIME_UI_INPUT_RIGHT));
    EXPECT_EQ(host.values[0], 1);
    EXPECT_TRUE(press(VARNOK_RUNTIME_UI_INPUT_LEFT));
    EXPECT_EQ(host.values[0], 0);
    EXPECT_TRUE(press(VARNOK_RUNTIME_UI_INPUT_CONFIRM));
    EXPECT_EQ(host.values[0], 1);
    // Releases are used but do nothing.
    EXPECT_TRUE(varnok_runtime_ui_handle_input(ui, VARNOK_RUNTIME_UI_INPUT_BACK, false, false));
    EXPECT_TRUE(ui->in_section);
    // Back: a repeat does nothing, then it leaves the section, then it closes.
    EXPECT_TRUE(press(VARNOK_RUNTIME_UI_INPUT_BACK, true));
    EXPECT_TRUE(ui->in_section);
    EXPECT_TRUE(press(VARNOK_RUNTIME_UI_INPUT_BACK));
    EXPECT_FALSE(ui->in_section);
    EXPECT_TRUE(varnok_runtime_ui_is_open(ui));
    EXPECT_TRUE(press(VARNOK_RUNTIME_UI_INPUT_BACK));
    EXPECT_FALSE(varnok_runtime_ui_is_open(ui));
    EXPECT_EQ(host.visibility, std::vector<int>({1, 0}));
    // The toggle closes from inside a section too.
    press(VARNOK_RUNTIME_UI_INPUT_TOGGLE_MENU);
    press(VARNOK_RUNTIME_UI_INPUT_CONFIRM);
    EXPECT_TRUE(press(VARNOK_RUNTIME_UI_INPUT_TOGGLE_MENU));
    EXPECT_FALSE(varnok_runtime_ui_is_open(ui));
    EXPECT_FALSE(ui->in_section);
    EXPECT_EQ(host.visibility, std::vector<int>({1, 0, 1, 0}));
    EXPECT_FALSE(varnok_runtime_ui_handle_input(nullptr, VARNOK_RUNTIME_UI_INPUT_TOGGLE_MENU, true, false));
}

TEST(RuntimeMenuStandard, ItemsByFeatureBitsWithViewModes)
{
    VarnokRuntimeUiStandardDesc sd{};
    sd.features = (1ull << 0) | (1ull << 2) | (1ull << 6) | (1ull << 16) | (1ull << 7) | (1ull << 11) | (1ull << 15);
    sd.view_mode_flags = 4;  // adaptive only
    sd.resolution_scale_max = 0;
    const VarnokRuntimeUiItem extra = {"host.extra", "System", "Extra", nullptr, VARNOK_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0, nullptr};
    sd.extra_items = &extra;
    sd.extra_item_count = 1;
    VarnokRuntimeUi* ui = varnok_runtime_ui_create_standard(&sd);
    ASSERT_NE(ui, nullptr);
    const char* keys[] = {"display.fullscreen", "display.view_mode", "graphics.texture_filter", "graphics.fmv_filter",
                          "graphics.resolution_scale", "audio.volume", "system.reset", "host.extra"};
    ASSERT_EQ(ui->desc.item_count, 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_STREQ(ui->desc.items[i].key, keys[i]);
    const VarnokRuntimeUiItem& view = ui->desc.items[1];
    ASSERT_EQ(view.choice_count, 2u);
    EXPECT_STREQ(view.choice_labels[1], "Adaptive");
    EXPECT_EQ(view.choice_values[1], 2);
    EXPECT_EQ(ui->desc.items[4].max, 8);
    EXPECT_EQ(ui->desc.items[5].step, 5);
    ASSERT_EQ(ui->section_count, 4u);
    EXPECT_STREQ(ui->sections[3], "System");
    varnok_runtime_ui_destroy(ui);
    VarnokRuntimeUiStandardDesc none{};
    EXPECT_EQ(varnok_runtime_ui_create_standard(&none), nullptr);
}

// ---- the software renderer ----

uint32_t rgb(uint32_t v) { return v & 0xFFFFFFu; }
// Dimmed grey 0x80 -> floor(128 * 125 / 255) = 62; in the panel (62 + 14 * c) / 15 per channel.
constexpr uint32_t kDimmed = 0x3E3E3E;
// "ps" panel 0x121725: (62+252)/15 = 20, (62+322)/15 = 25, (62+518)/15 = 38.
constexpr uint32_t kPanel = (20u << 16) | (25u << 8) | 38u;
constexpr uint32_t kAccent = 0x2D7CFF, kHighlight = 0x202C45, kRule = 0x283147;

TEST_F(RuntimeMenu, SoftwareRendererAt320x240)
{
    std::vector<uint32_t> px(320 * 240, 0xFF808080u);
    varnok_runtime_ui_render_argb8888(ui, px.data(), 320, 240, 320 * 4);  // closed: untouched
    EXPECT_EQ(px[0], 0xFF808080u);
    varnok_runtime_ui_open(ui);
    varnok_runtime_ui_render_argb8888(ui, px.data(), 320, 240, 319 * 4);  // pitch too small: untouched
    EXPECT_EQ(px[0], 0xFF808080u);
    varnok_runtime_ui_render_argb8888(ui, px.data(), 320, 240, 320 * 4);
    auto at = [&](int x, int y) { return rgb(px[(size_t)y * 320 + (size_t)x]); };
    EXPECT_EQ(px[0] >> 24, 0xFFu);
    EXPECT_EQ(at(0, 0), kDimmed);
    EXPECT_EQ(at(37, 120), kDimmed);  // left of the panel (x 38..281)
    EXPECT_EQ(at(38, 120), kAccent);  // its left frame
    EXPECT_EQ(at(39, 120), kPanel);
    EXPECT_EQ(at(281, 120), kAccent);  // right frame
    EXPECT_EQ(at(282, 120), kDimmed);
    EXPECT_EQ(at(120, 5), kDimmed);    // above the panel (y 6..233)
    EXPECT_EQ(at(120, 6), kAccent);
    EXPECT_EQ(at(120, 233), kAccent);
    EXPECT_EQ(at(120, 234), kDimmed);
    EXPECT_EQ(at(200, 30), kRule);  // header rule at y 30 from T = 46 to R = 274
    EXPECT_EQ(at(45, 30), kPanel);
    EXPECT_EQ(at(200, 202), kRule);  // footer rule at 240 - 38
    // The first section row is current: highlight from y 35 to 49, x 42..277, text at T = 46.
    EXPECT_EQ(at(43, 35), kHighlight);
    EXPECT_EQ(at(43, 49), kHighlight);
    EXPECT_EQ(at(43, 50), kPanel);
    EXPECT_EQ(at(43, 34), kPanel);
    // "D" of "Display" at (46, 38): its top row 11100 in the text colour.
    EXPECT_EQ(at(46, 38), 0xE8EBF5u);
    EXPECT_EQ(at(49, 38), kHighlight);
}

TEST(RuntimeMenuRender, ElevenRowsAndScrolling)
{
    static VarnokRuntimeUiItem items[15];
    static char labels[15][8];
    for (int i = 0; i < 15; ++i) {
        std::snprintf(labels[i], sizeof labels[i], "I%d", i);
        items[i] = {labels[i], "List", labels[i], nullptr, VARNOK_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0, nullptr};
    }
    VarnokRuntimeUiDesc d{};
    d.items = items;
    d.item_count = 15;
    d.system_id = "PSX";
    VarnokRuntimeUi* ui = varnok_runtime_ui_create(&d);
    varnok_runtime_ui_open(ui);
    varnok_runtime_ui_enter_section(ui, 0);
    std::vector<uint32_t> px(320 * 240);
    auto highlighted_row = [&]() {
        int found = -1;
        for (int r = 0; r < 14; ++r) {
            const int top = 38 + r * 15;
            if (top - 3 >= 240) break;
            if (rgb(px[(size_t)top * 320 + 43]) == kHighlight) found = r;
        }
        return found;
    };
    for (int cur = 0; cur < 15; ++cur) {
        ui->current_item = (uint64_t)cur;
        std::fill(px.begin(), px.end(), 0xFF000000u);
        varnok_runtime_ui_render_argb8888(ui, px.data(), 320, 240, 320 * 4);
        EXPECT_EQ(highlighted_row(), cur < 11 ? cur : 10) << "current " << cur;
    }
    // Current 14 shows items 4..14: row 0 starts with "I4" (the '4' glyph's top row 00010 at x 46+6+3).
    EXPECT_NE(rgb(px[(size_t)38 * 320 + 55]), 0u);
    varnok_runtime_ui_destroy(ui);
}

TEST(RuntimeMenuRender, StatusStaysNinetyRenders)
{
    static const VarnokRuntimeUiItem item = {"k", "S", "L", nullptr, VARNOK_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0, nullptr};
    VarnokRuntimeUiDesc d{};
    d.items = &item;
    d.item_count = 1;
    VarnokRuntimeUi* ui = varnok_runtime_ui_create(&d);
    varnok_runtime_ui_open(ui);
    varnok_runtime_ui_set_status(ui, "Saved");
    std::vector<uint32_t> px(320 * 240);
    // "Saved" right-aligned at R = 274, y = 222: 5 glyphs, 29 pixels, from x 245.
    auto status_drawn = [&]() {
        std::fill(px.begin(), px.end(), 0xFF000000u);
        varnok_runtime_ui_render_argb8888(ui, px.data(), 320, 240, 320 * 4);
        for (int y = 222; y < 229; ++y)
            for (int x = 245; x < 274; ++x)
                if (rgb(px[(size_t)y * 320 + x]) == 0x9A5CFFu) return true;  // the other systems' accent
        return false;
    };
    for (int i = 0; i < 90; ++i) ASSERT_TRUE(status_drawn()) << "render " << i + 1;
    EXPECT_FALSE(status_drawn());
    varnok_runtime_ui_destroy(ui);
}

TEST(RuntimeMenuRender, TextRulesAndScale)
{
    std::vector<uint32_t> a(64 * 16, 0), b(64 * 16, 0);
    varnok_runtime_ui_draw_text(a.data(), 64, 16, 64 * 4, 0, 0, 1, 0xFFFFFF, "ab", 64);
    varnok_runtime_ui_draw_text(b.data(), 64, 16, 64 * 4, 0, 0, 1, 0xFFFFFF, "A\xC3" "B", 64);  // 0xC3 skipped, no advance
    EXPECT_EQ(a, b);
    std::vector<uint32_t> c(64 * 16, 0);
    varnok_runtime_ui_draw_text(c.data(), 64, 16, 64 * 4, 0, 0, 1, 0xFFFFFF, "AB", 10);  // 'B' would end at 11
    EXPECT_NE(c, a);
    EXPECT_EQ(c[6], 0u);
    EXPECT_NE(c[1], 0u);
    // A 1280x720 buffer: s = 3, panel 732 wide from x 274.
    std::vector<uint32_t> big(1280 * 720, 0xFF000000u);
    static const VarnokRuntimeUiItem item = {"k", "S", "L", nullptr, VARNOK_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0, nullptr};
    VarnokRuntimeUiDesc d{};
    d.items = &item;
    d.item_count = 1;
    d.system_id = "nes";
    VarnokRuntimeUi* ui = varnok_runtime_ui_create(&d);
    varnok_runtime_ui_open(ui);
    varnok_runtime_ui_render_argb8888(ui, big.data(), 1280, 720, 1280 * 4);
    EXPECT_EQ(rgb(big[360 * 1280 + 273]), 0u);
    EXPECT_EQ(rgb(big[360 * 1280 + 274]), 0xE43127u);
    EXPECT_EQ(rgb(big[360 * 1280 + 276]), 0xE43127u);  // frame 3 pixels thick
    EXPECT_NE(rgb(big[360 * 1280 + 277]), 0xE43127u);
    EXPECT_EQ(rgb(big[360 * 1280 + 1005]), 0xE43127u);
    EXPECT_EQ(rgb(big[360 * 1280 + 1006]), 0u);
    varnok_runtime_ui_destroy(ui);
}

TEST(RuntimeMenuRender, PaletteBySystemId)
{
    uint32_t p[6];
    const struct {
        const char* id;
        uint32_t accent;
    } rows[] = {{nullptr, 0x9A5CFF}, {"PSX", 0x2D7CFF}, {"gba", 0x766CF0}, {"GBC", 0x9A5CFF}, {"gbx", 0x9A5CFF},
                {"genesis", 0x16A1E6}, {"nds", 0x5392EC}, {"n64", 0x3473DF}, {"nes", 0xE43127}, {"snes", 0x9A5CFF}};
    for (const auto& r : rows) {
        varnok_runtime_ui_palette(r.id, p);
        EXPECT_EQ(p[2], r.accent) << (r.id ? r.id : "(null)");
    }
    varnok_runtime_ui_palette("gbc", p);
    EXPECT_EQ(p[3], 0x1A121Du);
    varnok_runtime_ui_palette("gb", p);
    EXPECT_EQ(p[3], 0x141A0Fu);
}

}  // namespace
