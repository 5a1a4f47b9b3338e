// The launcher's Italian table: the given rows, exact lookup, untranslated texts passed through,
// identifiers after "##" kept, plain ASCII and one row per English text.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "launcher/i18n/i18n.h"

namespace {

TEST(LauncherI18n, GivenRowsAndLookupRules)
{
    EXPECT_STREQ(launcher_i18n_language(), "it");
    const struct { const char* en; const char* it; } rows[] = {
        {"Settings", "Impostazioni"},
        {"PLAY", "GIOCA"},
        {"Disc", "disco"},
        {"DISPLAY", "VIDEO"},
        {"Nearest", "Nearest"},
        {"Source: ", "Origine: "},
        {"Enabled", "Abilitata"},
        {"High-quality SPU", "SPU alta qualita"},
        {"Package installed. Changes apply when you press PLAY.",
         "Pacchetto installato. Le modifiche si applicano premendo GIOCA."},
        {"Actions##np_footer", "Azioni##np_footer"},
        {"Edit##cc", "Modifica##cc"},
        {"(unbound)", "(non assegnato)"},
        {"[ press... ]", "[ premi... ]"},
    };
    for (const auto& r : rows) EXPECT_STREQ(launcher_i18n_text(r.en), r.it) << r.en;
    // Case-sensitive and exact: near misses and missing texts come back as given.
    const char* misses[] = {"settings", "Settings ", "Source:", "LOBBY", ""};
    for (const char* t : misses) EXPECT_EQ(launcher_i18n_text(t), t) << t;
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
}

TEST(LauncherI18n, TableShape)
{
    ASSERT_EQ(launcher_i18n_count(), 178);
    const char *en = nullptr, *it = nullptr;
    EXPECT_EQ(launcher_i18n_pair(178, &en, &it), 0);
    EXPECT_EQ(launcher_i18n_pair(-1, &en, &it), 0);
    ASSERT_EQ(launcher_i18n_pair(0, &en, &it), 1);
    EXPECT_STREQ(en, "Settings");
    ASSERT_EQ(launcher_i18n_pair(177, &en, &it), 1);
    EXPECT_STREQ(en, "No patch selected");
    std::set<std::string> seen;
    for (int i = 0; i < launcher_i18n_count(); ++i) {
        ASSERT_EQ(launcher_i18n_pair(i, &en, &it), 1);
        EXPECT_TRUE(seen.insert(en).second) << "twice: " << en;
        EXPECT_GT(std::strlen(it), 0u) << en;
        for (const char* c = it; *c; ++c) EXPECT_LT((unsigned char)*c, 0x80) << en;
        const char* id = std::strstr(en, "##");
        if (id) {
            const char* tid = std::strstr(it, "##");
            ASSERT_NE(tid, nullptr) << en;
            EXPECT_STREQ(tid, id);
        }
        EXPECT_EQ(launcher_i18n_text(en), it) << en;  // the first row of each text answers
    }
}

}  // namespace
