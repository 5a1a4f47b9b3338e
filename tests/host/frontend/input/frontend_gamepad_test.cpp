// Gamepads as pads, through an SDL virtual gamepad: the pad words and stick bytes the guest
// reads back over the SIO (analog and digital, the dead zone), rumble reaching the gamepad,
// the gamepad hotkey bindings, the input guard, the controller policy and developer input;
// input.ini written when missing and its grammar.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "devices/sio/sio.h"
#include "host/frontend/input/input.h"
#include "host/frontend/internal.h"
#include "host/frontend/savestate/views.h"
#include "support/sio_exchange.h"
#include "support/test_files.h"
#include "support/virtual_gamepad.h"

// After the front end's headers: SDL2 defines some of the adapter's names as macros.
#include <SDL2/SDL.h>

namespace fs = std::filesystem;

namespace {

struct RumbleCall {
    uint16_t low, high;
};
std::vector<RumbleCall> s_rumble;

int SDLCALL record_rumble(void*, Uint16 low, Uint16 high)
{
    s_rumble.push_back({low, high});
    return 0;
}

fs::path temp_dir(const char* name) { return test_files::fresh_temp_dir("psx_fe_input_", name); }

std::string slurp(const fs::path& p) { return test_files::read_whole_file(p); }

// One virtual gamepad with all 15 classic buttons, six axes and a rumble motor pair.
class VirtualPad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        index_ = attach_virtual_gamepad("test pad", record_rumble);
        ASSERT_GE(index_, 0) << SDL_GetError();
        joy_ = SDL_JoystickOpen(index_);
        ASSERT_NE(joy_, nullptr);
        id_ = SDL_JoystickInstanceID(joy_);
        ASSERT_TRUE(SDL_IsGameController(index_));
        s_rumble.clear();
        sio_init();
        dir_ = temp_dir("pad");
        load_input_config_file((dir_ / "input.ini").string());
        g_players[0] = PsxPlayerSlot{2, {}, 1, 3277};
        g_players[1] = PsxPlayerSlot{};
        refresh_player_devices();
    }
    void TearDown() override
    {
        close_controller();
        if (joy_) SDL_JoystickClose(joy_);
        SDL_JoystickDetachVirtual(index_);
        SDL_Quit();
        fs::remove_all(dir_);
    }
    void button(int b, bool down) { SDL_JoystickSetVirtualButton(joy_, b, down ? 1 : 0); }
    void axis(int a, int16_t v) { SDL_JoystickSetVirtualAxis(joy_, a, v); }
    // The frame as the pipeline runs it: SDL updates the gamepads, then the pads are sampled.
    void frame()
    {
        SDL_GameControllerUpdate();
        sample_pad_into_sio();
    }
    // A guest poll of port 1: the reply bytes after the address byte.
    std::vector<uint8_t> poll(uint8_t small = 0, uint8_t large = 0)
    {
        sio_test::Transfer t = sio_test::transfer(0, {0x01, 0x42, 0x00, small, large, 0, 0, 0, 0});
        return std::vector<uint8_t>(t.replies.begin() + 1, t.replies.end());
    }
    int index_ = -1;
    SDL_Joystick* joy_ = nullptr;
    SDL_JoystickID id_ = -1;
    fs::path dir_;
};

TEST_F(VirtualPad, ButtonsSticksAndDeadZoneReachTheGuest)
{
    ASSERT_EQ(player_joystick_id(0), (int32_t)id_ + 1) << "SDL3 numbering: the SDL2 instance id plus one";
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    EXPECT_EQ(sio_get_pad_connected(1), 0) << "player 2 has no source";
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joy_), guid, sizeof guid);
    EXPECT_STREQ(g_players[0].device_name, guid) << "the slot records the gamepad it opened";

    frame();
    EXPECT_EQ(poll(), (std::vector<uint8_t>{0x73, 0x5A, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80})) << "released, centred";

    // South presses cross (bit 14), D-pad up presses up (bit 4); left stick full right, right
    // stick inside the 3277 dead zone. The analog reply order is RX, RY, LX, LY.
    button(SDL_CONTROLLER_BUTTON_A, true);
    button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    axis(SDL_CONTROLLER_AXIS_RIGHTX, 2000);
    axis(SDL_CONTROLLER_AXIS_RIGHTY, 2000);
    frame();
    EXPECT_EQ(poll(), (std::vector<uint8_t>{0x73, 0x5A, 0xEF, 0xBF, 0x80, 0x80, 0xFF, 0x80}));

    // Left stick half way up-left: direction kept, magnitude scaled from the dead-zone edge.
    // r = 23170 * sqrt(2) = 32767.0; t = 1 -> (-23170, -23170) -> bytes (-23170 >> 8) + 128 = 37.
    button(SDL_CONTROLLER_BUTTON_A, false);
    button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    axis(SDL_CONTROLLER_AXIS_LEFTX, -23170);
    axis(SDL_CONTROLLER_AXIS_LEFTY, -23170);
    frame();
    EXPECT_EQ(poll(), (std::vector<uint8_t>{0x73, 0x5A, 0xFF, 0xFF, 0x80, 0x80, 37, 37})) << "sticks press no button";

    // Digital mode: the left stick acts as a second D-pad (up clears bit 4, left bit 7).
    g_players[0].pad_mode = 2;
    refresh_player_devices();
    frame();
    const std::vector<uint8_t> r = poll();
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 4), (std::vector<uint8_t>{0x41, 0x5A, 0x6F, 0xFF}));
}

TEST_F(VirtualPad, PerDeviceMapFollowsTheGuid)
{
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joy_), guid, sizeof guid);
    std::string upper(guid);
    for (char& c : upper) c = (char)std::toupper((unsigned char)c);
    std::ofstream(dir_ / "input.ini") << "[Mapping." << upper << "]\ncross = b\n";
    load_input_config_file((dir_ / "input.ini").string());
    close_controller();
    refresh_player_devices();
    button(SDL_CONTROLLER_BUTTON_B, true);
    frame();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0x9FFF) << "east presses cross (this gamepad's map) and circle";
}

TEST_F(VirtualPad, RumbleFollowsTheGuestMotors)
{
    frame();
    // The guest maps both motors (configuration mode, command 4D), then drives them in polls.
    sio_test::transfer(0, {0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0});
    sio_test::transfer(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    sio_test::transfer(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    update_controller_rumble(0);
    EXPECT_TRUE(s_rumble.empty()) << "motors off from the start: nothing sent";
    poll(0x01, 0x80);
    update_controller_rumble(0);
    ASSERT_EQ(s_rumble.size(), 1u);
    EXPECT_EQ(s_rumble[0].low, 0x80 * 257);
    EXPECT_EQ(s_rumble[0].high, 0xFFFF);
    poll(0x00, 0x00);
    update_controller_rumble(0);
    ASSERT_EQ(s_rumble.size(), 2u);
    EXPECT_EQ(s_rumble[1].low, 0);
    EXPECT_EQ(s_rumble[1].high, 0);
    update_controller_rumble(0);
    EXPECT_EQ(s_rumble.size(), 2u) << "stopped motors are not commanded again";
}

TEST_F(VirtualPad, HotkeyBindings)
{
    struct Case {
        int32_t binding;
        std::vector<int> buttons;  // held
        int16_t left_x;
        bool down;
    };
    const Case cases[] = {
        {0, {4}, 0, false},           {1000, {4}, 0, false},       {1016, {4}, 0, true},
        {1008, {3}, 0, true},         {1008, {}, 0, false},        {5, {4}, 0, true},
        {1, {0}, 0, false},           {1, {0, 4}, 0, true},        {1, {4}, 0, false},
        {101, {4}, 16001, true},      {101, {4}, 16000, false},    {100, {4}, -16001, true},
        {100, {}, -20000, false},     {1000 + 0x3, {0, 1}, 0, true}, {1000 + 0x3, {0}, 0, false},
        {50, {4}, 0, false},
    };
    for (const Case& c : cases) {
        for (int b = 0; b < 15; ++b) button(b, false);
        for (int b : c.buttons) button(b, true);
        axis(SDL_CONTROLLER_AXIS_LEFTX, c.left_x);
        SDL_GameControllerUpdate();
        EXPECT_EQ(hotkey_pad_binding_down(c.binding) != 0, c.down) << "binding " << c.binding;
    }
    SsPadState st;
    button(SDL_CONTROLLER_BUTTON_B, true);
    SDL_GameControllerUpdate();
    ASSERT_TRUE(frontend_pad_state_p1(&st));
    EXPECT_TRUE(st.east);
    EXPECT_FALSE(st.south);
    close_controller();
    EXPECT_FALSE(frontend_pad_state_p1(&st));
    EXPECT_FALSE(hotkey_pad_binding_down(1016)) << "no gamepad: nothing held";
}

TEST_F(VirtualPad, InputGuardHoldsUntilRelease)
{
    const uint32_t now = (uint32_t)SDL_GetTicks();
    g_savestate_input_guard_min_until = now;  // the minimum time is over
    g_savestate_input_guard_max_until = now + 60000;
    button(SDL_CONTROLLER_BUTTON_A, true);
    frame();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF) << "cross still held from before the load";
    button(SDL_CONTROLLER_BUTTON_A, false);
    frame();
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u) << "released: guard cleared";
    button(SDL_CONTROLLER_BUTTON_A, true);
    frame();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF);

    // Held past the maximum time: the guard ends anyway.
    g_savestate_input_guard_min_until = now;
    g_savestate_input_guard_max_until = now - 1;
    frame();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF);
    EXPECT_EQ(g_savestate_input_guard_min_until, 0u);
}

int s_policy_answer = 0;
PsxControllerPolicyQuery s_last_query;
int test_policy(void* q, uint64_t)
{
    s_last_query = *static_cast<PsxControllerPolicyQuery*>(q);
    return s_policy_answer;
}

TEST_F(VirtualPad, ControllerPolicyChoosesTheMode)
{
    g_mod_controller_policy[0] = ModControllerPolicy{test_policy, 1, true};
    s_policy_answer = 2;
    button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    frame();
    EXPECT_EQ(s_last_query.size, 48u);
    EXPECT_EQ(s_last_query.player, 1u);
    EXPECT_EQ(s_last_query.base_mode, 1u);
    EXPECT_EQ(s_last_query.dpad_active, 1u);
    EXPECT_EQ(s_last_query.buttons, 0xFF7Fu);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFF7F);

    s_policy_answer = 3;
    testing::internal::CaptureStderr();
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "psxvarnok: mod controller policy returned invalid mode 3 (player 1)\n");
    g_mod_controller_policy[0] = ModControllerPolicy{nullptr, 1, false};
}

TEST_F(VirtualPad, DeveloperInputWithoutPlayerSource)
{
    close_controller();
    g_players[0] = PsxPlayerSlot{0, {}, 1, 3277};
    setenv("PSX_DEV_INPUT", " Yes ", 1);
    dev_any_input_reset_for_tests();
    refresh_player_devices();
    EXPECT_EQ(sio_get_pad_connected(0), 1) << "developer input drives pad 1";
    button(SDL_CONTROLLER_BUTTON_X, true);
    frame();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0x7FFF) << "square from a gamepad no slot holds";
    EXPECT_EQ(SDL_GameControllerFromInstanceID(id_), nullptr) << "the gamepad opened for the test is closed again";
    unsetenv("PSX_DEV_INPUT");
    dev_any_input_reset_for_tests();
}

TEST(InputIni, WrittenWhenMissingAndParsed)
{
    const fs::path d = temp_dir("ini");
    const fs::path ini = d / "input.ini";
    load_input_config_file(ini.string());
    const std::string text = slurp(ini);
    EXPECT_EQ(text.size(), 872u);
    EXPECT_EQ(text, kInputIniDefaultText);
    EXPECT_NE(text.find("+/\xE2\x88\x92; both"), std::string::npos) << "U+2212 as UTF-8";
    EXPECT_EQ(text.substr(text.size() - 19), "rs_right = rightx+\n");

    std::ofstream(ini) << "[controller]\n"
                          "deadzone = 40000 ; clamped\n"
                          "[mapping]\n"
                          "cross = a, rightshoulder\n"
                          "l2 = lefttrigger-\n"
                          "select = none\n"
                          "square =\n"
                          "bogus = a\n"
                          "[Mapping.0300ABCDEF]\n"
                          "circle = y\n";
    load_input_config_file(ini.string());
    EXPECT_EQ(controller_deadzone, 32767);
    const ControllerMap& m = controller_default_map();
    ASSERT_EQ(m[4].sources.size(), 2u);
    EXPECT_EQ(m[4].sources[1].code, 10);
    ASSERT_EQ(m[10].sources.size(), 1u);
    EXPECT_EQ(m[10].sources[0].kind, 3) << "the negative half of the trigger";
    EXPECT_TRUE(m[15].sources.empty());
    EXPECT_TRUE(m[6].sources.empty());
    const ControllerMap* dev = controller_map_for_guid("0300abcdef");
    ASSERT_NE(dev, nullptr) << "stored under the lower-case GUID";
    EXPECT_EQ((*dev)[5].sources[0].code, 3);
    EXPECT_EQ((*dev)[4].sources.size(), 2u) << "a copy of the default map as it stood";

    std::ofstream(ini) << "[controller]\nenabled = off\n";
    load_input_config_file(ini.string());
    for (const PsxButtonMap& e : controller_default_map()) EXPECT_TRUE(e.sources.empty()) << e.name;
    fs::remove_all(d);
}

TEST(InputIni, SourceGrammar)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0);
    struct Case {
        const char* text;
        std::vector<std::pair<int, int>> want;  // kind, code
    };
    const Case cases[] = {
        {"leftx", {}},
        {"leftx+", {{2, 0}}},
        {"lsleft", {{3, 0}}},
        {" A , RightShoulder ", {{1, 0}, {1, 10}}},
        {"b+", {{1, 1}}},
        {"none, disabled,,", {}},
        {"rsup, righty+", {{3, 3}, {2, 3}}},
        {"misc1", {{1, 15}}},
        {"dpadleft, menu, lt", {{1, 13}, {1, 6}, {2, 4}}},
        {"nonsense+, +", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> got;
        for (const ControllerSource& s : parse_source_list(c.text)) got.emplace_back(s.kind, s.code);
        EXPECT_EQ(got, c.want) << c.text;
    }
    uint8_t x, y;
    psx_stick_to_dualshock(32767, 0, 3277, 0, &x, &y);
    EXPECT_EQ(x, 0xFF);
    EXPECT_EQ(y, 0x80);
    psx_stick_to_dualshock(-32768, 0, 3277, 0, &x, &y);
    EXPECT_EQ(x, 0x00);
    // Just outside the dead zone with an anti-deadzone of 8192: t ~ 0, s = 8192 / r.
    psx_stick_to_dualshock(3300, 0, 3277, 8192, &x, &y);
    EXPECT_EQ(x, (8192 >> 8) + 128);
    psx_stick_to_dualshock(30000, 0, 32767, 0, &x, &y);
    EXPECT_EQ(x, 0x80) << "a dead zone of 32767 or more centres the stick";
    SDL_Quit();
}

// The radial conversion at its edges, worked by hand: t = (r - dz) / (32767 - dz),
// s = ((32767 - a) t + a) / r, byte = (round(x s) >> 8) + 128.
TEST(InputIni, StickBytesRoundToNearestAtTheEdges)
{
    struct Case {
        int16_t x, y;
        int deadzone, anti;
        uint8_t bx, by;
    } cases[] = {
        {3507, 0, 3277, 0, 129, 0x80},       // x s = 255.56 rounds to 256
        {3506, 0, 3277, 0, 0x80, 0x80},      // 254.45 rounds to 254
        {0, 3507, 3277, 0, 0x80, 129},
        {-3508, 0, 3277, 0, 126, 0x80},      // -256.67 rounds to -257
        {-3507, 0, 3277, 0, 127, 0x80},      // -255.56 rounds to -256
        {3277, 0, 3277, 8192, 0x80, 0x80},   // on the dead zone's edge: centred, whatever the anti-deadzone
        {3278, 0, 3277, 8192, 160, 0x80},    // just past it: 8192.83 rounds to 8193
        {32767, 0, 32766, 0, 0xFF, 0x80},    // the largest dead zone that still lets a stick through
        {23170, 23170, 3277, 0, 218, 218},   // the diagonal keeps its direction: 23169.77 each
    };
    for (const Case& c : cases) {
        uint8_t x = 0, y = 0;
        psx_stick_to_dualshock(c.x, c.y, c.deadzone, c.anti, &x, &y);
        EXPECT_EQ(x, c.bx) << c.x << "," << c.y << " dz " << c.deadzone << " anti " << c.anti;
        EXPECT_EQ(y, c.by) << c.x << "," << c.y << " dz " << c.deadzone << " anti " << c.anti;
    }
}

}  // namespace
