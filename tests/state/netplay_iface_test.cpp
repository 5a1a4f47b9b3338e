// The netplay start record, pad normalisation and the fixed answers of a build without netplay.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "state/state.h"

TEST(NetplayIface, DefaultsAndEnvironment)
{
    for (const char* v : {"PSX_NETPLAY", "PSX_NET_TRANSPORT", "PSX_NET_MODE", "PSX_NET_BIND", "PSX_NET_SLOT"}) unsetenv(v);
    NetplayConfig c;
    psx_netplay_config_defaults(&c);
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.slot, 0);
    EXPECT_EQ(c.slots, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.input_delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    EXPECT_STREQ(c.peer, "");

    struct Case {
        const char *var, *value;
        int32_t NetplayConfig::*member;
        int32_t want;
    };
    for (const Case& k : {Case{"PSX_NET_TRANSPORT", "Lan", &NetplayConfig::transport, 0},
                          Case{"PSX_NET_TRANSPORT", "LAN", &NetplayConfig::transport, 2},
                          Case{"PSX_NET_MODE", "rb", &NetplayConfig::mode, 1},
                          Case{"PSX_NET_MODE", "lockstep", &NetplayConfig::mode, 0},
                          Case{"PSX_NETPLAY", "0", &NetplayConfig::enabled, 0},
                          Case{"PSX_NETPLAY", "yes", &NetplayConfig::enabled, 1}}) {
        setenv(k.var, k.value, 1);
        psx_netplay_config_defaults(&c);
        psx_netplay_apply_env(&c);
        EXPECT_EQ(c.*k.member, k.want) << k.var << "=" << k.value;
        unsetenv(k.var);
    }
    setenv("PSX_NET_BIND", std::string(80, 'b').c_str(), 1);
    psx_netplay_apply_env(&c);
    EXPECT_EQ(std::strlen(c.bind), 63u);
    unsetenv("PSX_NET_BIND");
    EXPECT_EQ(psx_netplay_start(&c), -1);
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), 0u);
}

TEST(NetplayIface, PadNormalisationAndFixedAnswers)
{
    PsxNetPad p{0xFFFF, {100, 110, 151, 152}, 1, 0};
    psx_netplay_normalize_pad(&p);
    EXPECT_EQ(p.valid, 1);
    EXPECT_EQ(p.analog[0], 100);
    EXPECT_EQ(p.analog[1], 128);
    EXPECT_EQ(p.analog[2], 128);
    EXPECT_EQ(p.analog[3], 152);
    PsxNetPad d{0xFFFF, {100, 110, 151, 152}, 0, 0};
    psx_netplay_normalize_pad(&d);
    for (uint8_t a : d.analog) EXPECT_EQ(a, 128);

    char b[16];
    EXPECT_EQ(psx_lobby_settle_session_bios(b, 8), -1);
    EXPECT_EQ(psx_lobby_settle_session_bios(b, sizeof b), 0);
    EXPECT_STREQ(b, "openbios");
    int x = 5, y = 6;
    psx_netplay_diag_snapshot(b, sizeof b, &x, &y);
    EXPECT_STREQ(b, "off");
    EXPECT_EQ(x + y, 0);
    uint16_t w = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(0, &w), 0);
    EXPECT_EQ(w, 0xFFFF);
    EXPECT_EQ(psx_lobby_seat_valid(7), 1);
    EXPECT_EQ(psx_lobby_seat_valid(8), 0);
    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    EXPECT_EQ(psx_netplay_poll_admit(), 1);
    setenv("PSX_NET_LOBBY_URL", "ws://example.test:1", 1);
    EXPECT_STREQ(psx_lobby_default_url(), "ws://example.test:1");
    unsetenv("PSX_NET_LOBBY_URL");
    EXPECT_EQ(std::strncmp(psx_lobby_default_url(), "ws://", 5), 0);
}

TEST(NetplayIface, StartConsumerPrintsOneLinePerChange)
{
    setenv("PSX_START_CONSUMER", "1", 1);
    setenv("PSX_START_BISECT", "11", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_start_bisect_enabled(), 0);
    psx_start_consumer_note(0, 5, 0xFFFF);
    psx_start_consumer_note(0, 5, 0xFFFF);  // same tick, same state: nothing
    psx_start_consumer_note(0, 5, 0xFFF7);  // pressed
    const std::string out = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (size_t at = out.find("start-consumer n="); at != std::string::npos; at = out.find("start-consumer n=", at + 1)) ++lines;
    EXPECT_EQ(lines, 2u) << out;
    EXPECT_NE(out.find("start=1 edge=\xE2\x86\x93 buttons=fff7"), std::string::npos) << out;
}
