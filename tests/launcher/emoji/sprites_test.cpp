// The launcher's emoji sprite cache: display and stored forms of text (round trips, private-use
// characters that are no cache entry, buffer limits that never cut a character), the cache's entry
// and byte limits, and the text-field callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <imgui.h>

#include "launcher/emoji/emoji.h"

namespace {

const char* const kFont = PSX_BINARY_DIR "/launcher_assets/assets/fonts/NotoColorEmoji.ttf";

const std::string kHeart = "\xE2\x9D\xA4\xEF\xB8\x8F";                // U+2764 U+FE0F
const std::string kThumb = "\xF0\x9F\x91\x8D";                        // U+1F44D
const std::string kItaly = "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9";        // IT
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

// Cache entry i's character: U+E000 + i in UTF-8.
std::string pua(unsigned i)
{
    const unsigned cp = 0xE000 + i;
    return std::string{(char)(0xE0 | (cp >> 12)), (char)(0x80 | ((cp >> 6) & 0x3F)), (char)(0x80 | (cp & 0x3F))};
}

std::string display(const std::string& s, size_t cap = 1024)
{
    std::string out(cap, '\x55');
    emoji_display(s.c_str(), out.data(), cap);
    EXPECT_LT(std::strlen(out.c_str()), cap);
    return out.c_str();
}

std::string restore(const std::string& s)
{
    char out[1024];
    std::memset(out, 0x55, sizeof out);
    emoji_restore(s.c_str(), out);
    return out;
}

// The n-th of the emoji-presentation blocks U+1F300-1F64F, U+1F680-1F6FF and U+1F900-1F9FF (1232), as UTF-8.
std::string nth_emoji(unsigned n)
{
    const unsigned cp = n < 0x350 ? 0x1F300 + n : n < 0x3D0 ? 0x1F680 + (n - 0x350) : 0x1F900 + (n - 0x3D0);
    return std::string{(char)(0xF0 | (cp >> 18)), (char)(0x80 | ((cp >> 12) & 0x3F)), (char)(0x80 | ((cp >> 6) & 0x3F)),
                       (char)(0x80 | (cp & 0x3F))};
}

class EmojiSprites : public testing::Test {
protected:
    void SetUp() override
    {
        varnok_emoji_set_font_path(kFont);
        emoji_cache_reset();
        g_emoji_px = 18;
    }
    void TearDown() override
    {
        emoji_cache_reset();
        g_emoji_px = 0;
    }
};

}  // namespace

TEST_F(EmojiSprites, DisplayAndRestoreRoundTripByteIdentical)
{
    g_emoji_px = 0;  // before the first atlas build: text unchanged, no entry
    EXPECT_EQ(display("a" + kHeart), "a" + kHeart);
    EXPECT_TRUE(g_emoji_sprites.empty());
    g_emoji_px = 18;
    const std::string text = "Marco " + kItaly + " " + kHeart + kThumb + " caf\xC3\xA9 " + kHeart + kFamily + " 1\xE2\x83\xA3 end";
    const std::string shown = display(text);
    ASSERT_EQ(g_emoji_sprites.size(), 5u);  // the heart twice, one entry
    EXPECT_EQ(shown, "Marco " + pua(0) + " " + pua(1) + pua(2) + " caf\xC3\xA9 " + pua(1) + pua(3) + " " + pua(4) + " end");
    for (const EmojiSprite& s : g_emoji_sprites) {
        EXPECT_TRUE(s.rendered) << s.key;
        EXPECT_EQ(s.height, 18);
        EXPECT_EQ(s.pixels.size(), (size_t)s.width * s.height * 4);
    }
    EXPECT_TRUE(g_emoji_atlas_dirty);
    EXPECT_EQ(restore(shown), text);
    EXPECT_EQ(display(restore(shown)), shown);
    // Private-use characters that are no cache entry, and plain text, pass both ways unchanged.
    const std::string other = "x" + pua(5) + pua(0x3FF) + "\xEE\x80" "A" + "\xEF\xA3\xBF" + "\xF3\xB0\x80\x80";
    EXPECT_EQ(restore(other), other);
    EXPECT_EQ(display(other), other);
    // Broken UTF-8 is copied as it stands and never read past.
    for (const std::string& bad : {std::string("\xF0\x9F\x98"), std::string("ab\xEE\x80"), std::string("\xFF\xFE" "a"),
                                  std::string("\x80") + kThumb + "\xC3"}) {
        EXPECT_EQ(restore(bad), bad);
        EXPECT_EQ(restore(display(bad)), bad);
    }
    EXPECT_EQ(display(""), "");
    char out[4] = "xyz";
    emoji_display(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
    std::strcpy(out, "xyz");
    emoji_restore(nullptr, out);
    EXPECT_STREQ(out, "");
}

TEST_F(EmojiSprites, BuffersEndOnWholeCharacters)
{
    const std::string letters(40, 'a');
    EXPECT_EQ(display(letters, 32), std::string(31, 'a'));
    // "é" is two bytes: 31 bytes of room hold 15 of them, never half of the 16th.
    std::string accents;
    for (int i = 0; i < 20; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(display(accents, 32), accents.substr(0, 30));
    // An emoji whose character does not fit is left out whole.
    EXPECT_EQ(display(std::string(29, 'b') + kThumb, 32), std::string(29, 'b'));
    EXPECT_EQ(display(std::string(28, 'b') + kThumb, 32), std::string(28, 'b') + pua(0));
    // An emoji that cannot render (cache at its byte limit) is copied as text, also only whole.
    g_emoji_sprite_bytes = kEmojiByteLimit + 1;
    EXPECT_EQ(display(std::string(27, 'c') + kHeart, 32), std::string(27, 'c') + "\xE2\x9D\xA4");
    // The stored form stops at 1023 bytes, before a piece that would not fit.
    g_emoji_sprite_bytes = 0;
    const std::string near = std::string(1020, 'd') + pua(0);
    EXPECT_EQ(restore(near), std::string(1020, 'd'));
    EXPECT_EQ(restore(std::string(1019, 'd') + pua(0)), std::string(1019, 'd') + kThumb);
    EXPECT_EQ(restore(std::string(2000, 'e')).size(), 1023u);
}

TEST_F(EmojiSprites, EntryAndByteLimits)
{
    // 1024 entries: the next new sequence stays text and adds none; known ones still convert.
    std::string all;
    for (unsigned i = 0; i < 1024; ++i) {
        all = display(nth_emoji(i), 16);
    }
    ASSERT_EQ(g_emoji_sprites.size(), 1024u);
    const std::string fresh = nth_emoji(1100);  // not yet met
    EXPECT_EQ(display(fresh), fresh);
    EXPECT_EQ(g_emoji_sprites.size(), 1024u);
    EXPECT_EQ(display(nth_emoji(0)), pua(0));
    EXPECT_EQ(restore(pua(1023)), g_emoji_sprites[1023].key);

    // Bytes: the entry that crosses 8 MiB - 1 is kept, after it no new entry.
    emoji_cache_reset();
    g_emoji_px = 200;
    unsigned n = 0;
    while (g_emoji_sprite_bytes <= kEmojiByteLimit && n < 400) display(nth_emoji(n++));
    ASSERT_GT(g_emoji_sprite_bytes, kEmojiByteLimit);
    const size_t count = g_emoji_sprites.size();
    EXPECT_TRUE(g_emoji_sprites.back().rendered);
    EXPECT_EQ(display(nth_emoji(n)), nth_emoji(n));
    EXPECT_EQ(g_emoji_sprites.size(), count);
    EXPECT_EQ(display(nth_emoji(0)), pua(0));
}

TEST_F(EmojiSprites, FailedRendersStayTextAndAreNotRetried)
{
    varnok_emoji_set_font_path("/nonexistent/emoji.ttf");
    EXPECT_EQ(display("hi " + kHeart), "hi " + kHeart);
    ASSERT_EQ(g_emoji_sprites.size(), 1u);
    EXPECT_FALSE(g_emoji_sprites[0].rendered);
    EXPECT_FALSE(g_emoji_atlas_dirty);
    varnok_emoji_set_font_path(kFont);
    EXPECT_EQ(display("hi " + kHeart), "hi " + kHeart);  // same size: not tried again
    // A new size (the atlas rebuild) renders every entry again.
    emoji_atlas_prepare(nullptr, nullptr, 24.0f);
    EXPECT_EQ(g_emoji_px, 24);
    EXPECT_TRUE(g_emoji_sprites[0].rendered);
    EXPECT_EQ(g_emoji_sprites[0].height, 24);
    EXPECT_EQ(g_emoji_sprite_bytes, (int64_t)g_emoji_sprites[0].pixels.size());
    EXPECT_EQ(display("hi " + kHeart), "hi " + pua(0));
}

TEST_F(EmojiSprites, InputCallbackTurnsACompletedSequenceIntoOneCharacter)
{
    char buf[64] = {};
    auto edit = [&](int cursor) {
        ImGuiInputTextCallbackData d;
        d.EventFlag = ImGuiInputTextFlags_CallbackEdit;
        d.Flags = ImGuiInputTextFlags_CallbackEdit;
        d.Buf = buf;
        d.BufSize = (int)sizeof buf;
        d.BufTextLen = (int)std::strlen(buf);
        d.CursorPos = d.SelectionStart = d.SelectionEnd = cursor;
        EXPECT_EQ(emoji_input_callback(&d), 0);
        EXPECT_EQ(d.SelectionStart, d.CursorPos);
        return d.CursorPos;
    };
    std::strcpy(buf, "I \xE2\x9D\xA4");  // U+2764 alone is no emoji yet
    EXPECT_EQ(edit(5), 5);
    EXPECT_STREQ(buf, "I \xE2\x9D\xA4");
    std::strcat(buf, "\xEF\xB8\x8F");  // U+FE0F arrives
    EXPECT_EQ(edit(8), 5);
    EXPECT_EQ(std::string(buf), "I " + pua(0));
    // A pasted thumb in the middle: the cursor stays behind it.
    std::strcpy(buf, ("I " + pua(0) + kThumb + " you").c_str());
    EXPECT_EQ(edit(9), 8);
    EXPECT_EQ(std::string(buf), "I " + pua(0) + pua(1) + " you");
    EXPECT_EQ(restore(buf), "I " + kHeart + kThumb + " you");
    // Other events and a result that would not fit the field change nothing.
    ImGuiInputTextCallbackData d;
    d.EventFlag = ImGuiInputTextFlags_CallbackCompletion;
    std::strcpy(buf, kThumb.c_str());
    d.Buf = buf;
    d.BufSize = 64;
    d.BufTextLen = 4;
    EXPECT_EQ(emoji_input_callback(&d), 0);
    EXPECT_EQ(std::string(buf), kThumb);
    char small[6];
    std::strcpy(small, "a\xE2\x9D\xA4");
    std::strcat(small, "\xEF");  // a half-typed U+FE0F: no sequence yet
    ImGuiInputTextCallbackData s;
    s.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    s.Buf = small;
    s.BufSize = 6;
    s.BufTextLen = 5;
    s.CursorPos = 5;
    EXPECT_EQ(emoji_input_callback(&s), 0);
    EXPECT_STREQ(small, "a\xE2\x9D\xA4\xEF");
}
