// What plugins see: option values and their own feature's resources through the C services,
// activation and VBLANK calls of the plan's plugins, and the function-entry registry.
#include "mods/plugins/mod_plugins.h"
#include "mods/runtime/runtime_fixture.h"

using namespace PSXVarnokV4;
using namespace modrt_test;

namespace {

// The plugin callbacks take no context argument, so they report through globals, which SetUp
// resets for each test.
std::vector<std::string> g_seen;
int g_vblanks = 0;

// The lookup passes a resource id but no package or feature, so the answer depends on which plugin
// is being called at that moment.
void record_resource(const char* who)
{
    char path[512];
    const int ok = psx_mod_current_resource_path("art", path, sizeof path);
    g_seen.push_back(std::string(who) + (ok ? " " + std::string(path) : " none"));
}
void plugin_a() { record_resource("a"); }
void plugin_b() { record_resource("b"); }
void plugin_vblank() { ++g_vblanks; }

// One package holds two features that both name their resource "art" but point it at different
// files, so a lookup in the wrong feature would show up as the wrong path.
class ModServices : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        psx_mod_register_activation_plugin("test.res.a", plugin_a);
        psx_mod_register_activation_plugin("test.res.b", plugin_b);
        // Only the first plugin registers for VBLANK, so each VBLANK adds one to the counter, not
        // two.
        psx_mod_register_vblank_plugin("test.res.a", plugin_vblank);
        g_seen.clear();
        g_vblanks = 0;
        write_file(dir_ / "a.png", "A");
        write_file(dir_ / "b.png", "B");
        // No test sets the option, so the value read back later is the declared default, 7.
        std::string m = head("s") + "[[feature]]\nid = \"fa\"\nname = \"fa\"\ndefault_enabled = true\n" +
                        "[[feature]]\nid = \"fb\"\nname = \"fb\"\ndefault_enabled = true\n" +
                        "[[option]]\nfeature = \"fa\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"integer\"\nmin = 0\n"
                        "max = 9\ndefault = 7\n";
        for (const char* f : {"fa", "fb"})
            m += std::string("[[resource]]\nfeature = \"") + f + "\"\nid = \"art\"\nlabel = \"Art\"\nformat = \"file\"\n";
        m += "[[plugin]]\nfeature = \"fa\"\nid = \"test.res.a\"\n[[plugin]]\nfeature = \"fb\"\nid = \"test.res.b\"\n";
        install("s", m);
        ASSERT_TRUE(init());
        std::string e;
        // The paths are chosen after init, which sets up the manager, and before the test commits
        // the plan that the plugins read.
        ASSERT_TRUE(state().manager.set_feature_resource_path("s", "fa", "art", dir_ / "a.png", &e)) << e;
        ASSERT_TRUE(state().manager.set_feature_resource_path("s", "fb", "art", dir_ / "b.png", &e)) << e;
    }
};

TEST_F(ModServices, OptionsResourcesAndPluginCalls)
{
    // The buffer starts filled so that the zero checked below must have been written by the
    // failing call.
    char buf[8] = "xx";
    EXPECT_EQ(psx_mod_option_value("s", "fa", "mode", buf, sizeof buf), 0) << "no committed plan yet";
    EXPECT_EQ(buf[0], 0);
    std::string e;
    ASSERT_TRUE(mod_runtime_commit("", &e)) << e;
    // The value "7" needs two bytes with its terminator. A size of one fails and leaves an empty
    // string, and a size of two just fits.
    EXPECT_EQ(psx_mod_option_value("s", "fa", "mode", buf, 1), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(psx_mod_option_value("s", "fa", "mode", buf, 2), 1);
    EXPECT_STREQ(buf, "7");
    EXPECT_EQ(psx_mod_option_value("s", "fa", "none", buf, sizeof buf), 0);
    EXPECT_EQ(psx_mod_option_value(nullptr, "fa", "mode", buf, sizeof buf), 0);

    char path[256] = "x";
    EXPECT_EQ(psx_mod_current_resource_path("art", path, sizeof path), 0) << "outside a plugin call";
    EXPECT_EQ(path[0], 0);
    mod_runtime_activate_plugins();
    // Both plugins asked for the same id, and each got its own feature's file, in the order the
    // manifest lists them.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"a " + (dir_ / "a.png").string(), "b " + (dir_ / "b.png").string()}));
    mod_runtime_on_vblank();
    mod_runtime_on_vblank();
    EXPECT_EQ(g_vblanks, 2);

    // A netplay clear leaves no plugin to call.
    ::testing::internal::CaptureStdout();
    mod_runtime_clear_for_netplay(&e);
    ::testing::internal::GetCapturedStdout();
    g_seen.clear();
    mod_runtime_activate_plugins();
    mod_runtime_on_vblank();
    EXPECT_TRUE(g_seen.empty());
    // The counter was not reset, so an unchanged two shows that neither VBLANK plugin call nor
    // activation followed the clear.
    EXPECT_EQ(g_vblanks, 2);
}

std::vector<std::string> g_entries;
void entry_one(CPUState*, uint32_t pc) { g_entries.push_back("one " + std::to_string(pc)); }
void entry_two(CPUState*, uint32_t pc) { g_entries.push_back("two " + std::to_string(pc)); }

TEST(ModFunctionEntry, RegistrationRulesAndCalls)
{
    // The count is compared with its starting value, so hooks registered elsewhere in the process
    // do not matter.
    const uint32_t before = g_mod_function_entry_hooks;
    EXPECT_EQ(psx_mod_register_function_entry_plugin("", 0x80010000u, entry_one), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin(nullptr, 0x80010000u, entry_one), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("one", 0x80010000u, nullptr), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("one", 0, entry_one), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("one", 0x80010000u, entry_one), 1);
    // Name and address together form the key. The next two calls change one of them each and are
    // accepted, which makes three hooks in all.
    EXPECT_EQ(psx_mod_register_function_entry_plugin("one", 0x80010000u, entry_two), 0) << "same name and address";
    EXPECT_EQ(psx_mod_register_function_entry_plugin("one", 0x80020000u, entry_one), 1);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("two", 0x80010000u, entry_two), 1);
    EXPECT_EQ(g_mod_function_entry_hooks, before + 3);
    EXPECT_TRUE(psx_mod_function_entry_may_act());
    static CPUState ctx;
    psx_mod_function_entry(&ctx, 0x80010000u);
    // Addresses are compared in full, so this alias of 0x80010000 calls nothing.
    psx_mod_function_entry(&ctx, 0x00010000u);  // no masking
    psx_mod_function_entry(nullptr, 0x80020000u);
    psx_mod_function_entry(&ctx, 0x80020000u);
    // The first call reaches both hooks at 0x80010000 (2147549184) in registration order. The
    // alias and the null CPU state add nothing, and the last call adds the hook at 0x80020000
    // (2147614720).
    EXPECT_EQ(g_entries, (std::vector<std::string>{"one 2147549184", "two 2147549184", "one 2147614720"}));
}

}  // namespace
