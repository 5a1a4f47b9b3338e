// The netplay start record, pad normalisation and the fixed answers of a build without netplay.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "state/state.h"

// Pins what the netplay, lobby and scheduler calls answer when no session can run. A start record
// takes its defaults first and the environment second, and is then refused at start, after which
// the session still reads as inactive. Pads go through normalisation, and the start-button log is
// counted from captured output. The largest part is a table of calls, each paired with its
// expected answer. One loop runs the table over a shared block of marker bytes, so the return
// value, writes into arguments and printed text are checked together. The environment is
// process-wide state, so it has to be prepared before the calls that read it.
TEST(NetplayIface, DefaultsAndEnvironment)
{
    // Values exported by the shell that runs the tests would otherwise reach the default checks
    // below. unsetenv on a name that is not set does nothing and succeeds, so no test for presence
    // is needed.
    for (const char* v : {"PSX_NETPLAY", "PSX_NET_TRANSPORT", "PSX_NET_MODE", "PSX_NET_BIND", "PSX_NET_SLOT"}) unsetenv(v);
    NetplayConfig c;
    // The order matters: the defaults fill the whole record that the environment is then laid
    // over. The declaration of c gives its fields no values, so applying the environment first
    // would work on unset memory and then be overwritten.
    psx_netplay_config_defaults(&c);
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.slot, 0);
    EXPECT_EQ(c.slots, 2);
    // The value is -1 rather than 0 here, which keeps it distinct from the slot of 0 checked
    // above.
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.input_delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    EXPECT_STREQ(c.peer, "");

    // One row is one variable, one value and the single field it should change. Rows that need
    // several variables at once do not fit this shape.
    struct Case {
        const char *var, *value;
        // A pointer to member lets the same loop read transport, mode or enabled through
        // c.*k.member. It accepts int32_t fields alone, so bind, which is text, is checked
        // separately after the loop.
        int32_t NetplayConfig::*member;
        int32_t want;
    };
    // The first two rows differ only in letter case and give 0 and 2, so the transport name is
    // matched case-sensitively and a spelling that is not recognised ends at 0 instead of failing.
    // For PSX_NETPLAY it is the text that counts, not its presence: "0" leaves enabled at 0 while
    // "yes" gives 1.
    for (const Case& k : {Case{"PSX_NET_TRANSPORT", "Lan", &NetplayConfig::transport, 0},
                          Case{"PSX_NET_TRANSPORT", "LAN", &NetplayConfig::transport, 2},
                          Case{"PSX_NET_MODE", "rb", &NetplayConfig::mode, 1},
                          Case{"PSX_NET_MODE", "lockstep", &NetplayConfig::mode, 0},
                          Case{"PSX_NETPLAY", "0", &NetplayConfig::enabled, 0},
                          Case{"PSX_NETPLAY", "yes", &NetplayConfig::enabled, 1}}) {
        // The last argument of 1 makes setenv replace a value that is already there. With 0 an
        // existing value would stay and the row would test the wrong text.
        setenv(k.var, k.value, 1);
        // Starting each round from the defaults keeps rows independent. The "rb" row leaves mode
        // at 1, for example, and without this call that 1 would still be in the record when the
        // "lockstep" row expects 0.
        psx_netplay_config_defaults(&c);
        psx_netplay_apply_env(&c);
        // The loop shares one source line for all rows, so the variable and value are added to the
        // message to tell which row failed.
        EXPECT_EQ(c.*k.member, k.want) << k.var << "=" << k.value;
        // Has to happen before the next round, because two rows may use different variables and a
        // leftover would then be applied as well. It also keeps the value out of the tests that
        // follow in the same process.
        unsetenv(k.var);
    }
    // An overlong address is cut, not refused: 80 characters go in and 63 remain, which together
    // with the terminator is 64 bytes. The temporary string lives until the end of this statement,
    // and setenv takes its own copy, so nothing dangles afterwards. The record still carries the
    // fields of the last round, which is harmless because the next check looks at bind alone.
    setenv("PSX_NET_BIND", std::string(80, 'b').c_str(), 1);
    psx_netplay_apply_env(&c);
    EXPECT_EQ(std::strlen(c.bind), 63u);
    unsetenv("PSX_NET_BIND");
    // Start reports refusal through its return value of -1. The two checks after it make sure that
    // a refused start leaves no half-open session: the active flag stays 0 and so does the program
    // counter kept for rollback.
    EXPECT_EQ(psx_netplay_start(&c), -1);
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), 0u);
}

TEST(NetplayIface, PadNormalisationAndFixedAnswers)
{
    // This pad and the one named d below differ in a single initialiser, the 1 after the stick
    // values, which is 0 in d. That one field decides whether stick positions can survive
    // normalisation.
    PsxNetPad p{0xFFFF, {100, 110, 151, 152}, 1, 0};
    psx_netplay_normalize_pad(&p);
    EXPECT_EQ(p.valid, 1);
    // The centre is 128 and small offsets snap to it. 100 is 28 away and stays, 110 is 18 away and
    // becomes 128, 151 is 23 away and becomes 128, and 152 is 24 away and stays. Above the centre
    // the limit therefore lies exactly between 23 and 24; below it the inputs place it somewhere
    // between 18 and 28.
    EXPECT_EQ(p.analog[0], 100);
    EXPECT_EQ(p.analog[1], 128);
    EXPECT_EQ(p.analog[2], 128);
    EXPECT_EQ(p.analog[3], 152);
    PsxNetPad d{0xFFFF, {100, 110, 151, 152}, 0, 0};
    psx_netplay_normalize_pad(&d);
    // With the flag at 0 the distance no longer matters: 100 and 152, which were kept above, are
    // centred too.
    for (uint8_t a : d.analog) EXPECT_EQ(a, 128);

    char b[16];
    // The name settled on has 8 characters and needs 9 bytes with its terminator, so a size of 8
    // is one short and is refused rather than filled with a cut name. The full 16 bytes are
    // enough.
    EXPECT_EQ(psx_lobby_settle_session_bios(b, 8), -1);
    EXPECT_EQ(psx_lobby_settle_session_bios(b, sizeof b), 0);
    EXPECT_STREQ(b, "openbios");
    // Starting values other than zero make the write visible. If the call left both alone the sum
    // below would be 11, not 0.
    int x = 5, y = 6;
    psx_netplay_diag_snapshot(b, sizeof b, &x, &y);
    // The same buffer held the BIOS name a moment ago, so this also shows that the snapshot
    // replaced the text and terminated it after three characters.
    EXPECT_STREQ(b, "off");
    EXPECT_EQ(x + y, 0);
    // Starts at 0 so that the 0xFFFF below must have come from the call. The function returns 0
    // and still fills its output. Button bits are low when pressed, so all ones means that nothing
    // is held.
    uint16_t w = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(0, &w), 0);
    EXPECT_EQ(w, 0xFFFF);
    // Seats count from zero, and these two calls sit on either side of the upper limit: 7 is the
    // last seat accepted and 8 the first refused.
    EXPECT_EQ(psx_lobby_seat_valid(7), 1);
    EXPECT_EQ(psx_lobby_seat_valid(8), 0);
    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    EXPECT_EQ(psx_netplay_poll_admit(), 1);
    // The variable replaces the built-in lobby address as long as it is set, and the lookup
    // follows a later change: once it is unset the function goes back to its own default.
    setenv("PSX_NET_LOBBY_URL", "ws://example.test:1", 1);
    EXPECT_STREQ(psx_lobby_default_url(), "ws://example.test:1");
    unsetenv("PSX_NET_LOBBY_URL");
    // Compares the first 5 characters, the scheme, and leaves the rest open, so the default
    // address can change without touching this test.
    EXPECT_EQ(std::strncmp(psx_lobby_default_url(), "ws://", 5), 0);
}

TEST(NetplayIface, StartConsumerPrintsOneLinePerChange)
{
    // Both variables are set before the first call into the code under test, so they are in place
    // whenever it reads them.
    setenv("PSX_START_CONSUMER", "1", 1);
    setenv("PSX_START_BISECT", "11", 1);
    // Capturing starts before the first call, so output from the enabled check would land in the
    // same text as the notes.
    testing::internal::CaptureStdout();
    // The value 11 set above must not count as switched on.
    EXPECT_EQ(psx_start_bisect_enabled(), 0);
    // The first note has no earlier state to compare with and prints a line even though nothing is
    // pressed. Together with the press two calls later that makes the two lines expected below.
    psx_start_consumer_note(0, 5, 0xFFFF);
    psx_start_consumer_note(0, 5, 0xFFFF);  // same tick, same state: nothing
    // 0xFFFF and 0xFFF7 differ in bit 3, value 0x0008. The bit going from 1 to 0 is the press,
    // which is why the line reads start=1 although the bit itself is now 0. The tick is still 5,
    // so a change of state is enough for a new line.
    psx_start_consumer_note(0, 5, 0xFFF7);  // pressed
    // Fetching the text also ends the capture, so failure messages from the checks below reach the
    // real output again.
    const std::string out = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    // Counts occurrences of the prefix rather than line breaks, so other output would not disturb
    // the number. Searching on from at + 1 steps past the match just found; searching from at
    // would find it again forever.
    for (size_t at = out.find("start-consumer n="); at != std::string::npos; at = out.find("start-consumer n=", at + 1)) ++lines;
    EXPECT_EQ(lines, 2u) << out;
    // The bytes of the edge mark are written as escapes so that the test does not depend on the
    // encoding of the source file. A hex escape swallows all hex digits that follow it, so the
    // space after the last one is what ends it; a letter such as b directly behind it would become
    // part of the escape. Buttons are printed in lower-case hex without a prefix.
    EXPECT_NE(out.find("start=1 edge=\xE2\x86\x93 buttons=fff7"), std::string::npos) << out;
}

namespace {

// What an operation may be handed: every buffer starts filled with a marker byte, so an
// operation that writes anything shows up.
struct Sentinels {
    // The members are handed out by address from the table rows. A call that takes a new kind of
    // pointer needs a member here, because memory outside this block is not compared after the
    // call.
    CPUState cpu;
    PsxNetPad pad;
    // Serves both the BIOS and the memory card offer, just as chat below serves both the server
    // and the lobby chat. Sharing is possible because no call is expected to write.
    PsxLobbyOffer offer;
    PsxLobbyListEntry entry;
    PsxLobbyMember member;
    PsxLobbyChatLine chat;
    PsxLobbyMatchCaps caps;
    // Passed as both output buffers of the signal poll, each time with its full size of 64.
    char text[64];
    // All three output pointers of the desync query point here, so a write through one of them is
    // enough to show.
    uint32_t word;
};

// The answer recorded for calls that return void. Their rows return this constant themselves, so
// the comparison of answers always holds for them and the real test is that memory and output stay
// unchanged. It differs from the 0, 1 and -1 used by the other rows, so it cannot be mistaken for
// one of those.
constexpr int64_t kNone = 0x7E57;

// Turns a returned record into a number, so that it fits the same table as the plain calls: 1 when
// all its bytes are zero, 0 otherwise.
template <typename T> int64_t all_zero(const T& record)
{
    static const T zero{};
    // The comparison covers the raw bytes of the record, padding included, so a new field is
    // checked without a change here. The size is taken from the referenced object, not from the
    // reference.
    return std::memcmp(&record, &zero, sizeof record) == 0 ? 1 : 0;
}

struct NeutralOp {
    const char* name;
    // A plain function pointer, which a lambda converts to only if it captures nothing. Whatever a
    // row needs to pass must therefore come in through the Sentinels argument or be a constant.
    int64_t (*call)(Sentinels&);
    // Wide enough for signed and unsigned 32-bit results without loss. An unsigned 0xFFFFFFFF
    // would arrive as 4294967295 and not match an expected -1.
    int64_t answer;
};

// Rows are grouped by answer: first the void calls, then those giving 0, -1 and 1, and last the
// returned records, which must be all zero. A lambda has to return exactly int64_t to convert to
// the pointer type, hence the cast in rows that forward a result; kNone and all_zero already have
// that type. The calls run in table order, so start, bind and create have been tried before the
// later queries are asked. A new call needs one row with its name, the call and its fixed answer.
const std::vector<NeutralOp> kNeutral = {
    {"psx_netplay_rb_bind", [](Sentinels& s) { psx_netplay_rb_bind(&s.cpu); return kNone; }, kNone},
    {"psx_netplay_rb_start", [](Sentinels&) { psx_netplay_rb_start(); return kNone; }, kNone},
    {"psx_netplay_rb_shutdown", [](Sentinels&) { psx_netplay_rb_shutdown(); return kNone; }, kNone},
    {"psx_netplay_rb_cold_reset", [](Sentinels&) { psx_netplay_rb_cold_reset(); return kNone; }, kNone},
    {"psx_netplay_rb_poll", [](Sentinels& s) { psx_netplay_rb_poll(&s.cpu, 0x1234u); return kNone; }, kNone},
    {"psx_netplay_rb_flush_resume", [](Sentinels&) { psx_netplay_rb_flush_resume(); return kNone; }, kNone},
    {"psx_netplay_rb_request_snap", [](Sentinels&) { psx_netplay_rb_request_snap(); return kNone; }, kNone},
    {"psx_netplay_rb_clear_fmv_desync_hold", [](Sentinels&) { psx_netplay_rb_clear_fmv_desync_hold(); return kNone; }, kNone},
    {"psx_netplay_rb_request_post_fmv_heal_kf", [](Sentinels&) { psx_netplay_rb_request_post_fmv_heal_kf(); return kNone; }, kNone},
    {"psx_netplay_rb_poll_replay_stall", [](Sentinels&) { psx_netplay_rb_poll_replay_stall(); return kNone; }, kNone},
    {"psx_netplay_rb_pump", [](Sentinels&) { psx_netplay_rb_pump(); return kNone; }, kNone},
    {"psx_netplay_rb_boot_dig0_note_local", [](Sentinels&) { psx_netplay_rb_boot_dig0_note_local(0x1234u); return kNone; }, kNone},
    {"psx_netplay_rb_boot_dig0_note_peer", [](Sentinels&) { psx_netplay_rb_boot_dig0_note_peer(0x1234u); return kNone; }, kNone},
    {"psx_netplay_rb_tip_hold_block_quiet", [](Sentinels&) { psx_netplay_rb_tip_hold_block_quiet(); return kNone; }, kNone},
    {"psx_netplay_rb_finish_frame", [](Sentinels&) { psx_netplay_rb_finish_frame(); return kNone; }, kNone},
    {"psx_netplay_rb_ownership_step", [](Sentinels&) { psx_netplay_rb_ownership_step(); return kNone; }, kNone},
    {"np_sched_bind", [](Sentinels&) { np_sched_bind(); return kNone; }, kNone},
    {"np_sched_reset_session", [](Sentinels&) { np_sched_reset_session(); return kNone; }, kNone},
    {"np_sched_sync_delay_from_session", [](Sentinels&) { np_sched_sync_delay_from_session(); return kNone; }, kNone},
    {"np_sched_note_remote_hit", [](Sentinels&) { np_sched_note_remote_hit(0x1234u); return kNone; }, kNone},
    {"np_sched_post_admit", [](Sentinels&) { np_sched_post_admit(0x1234u); return kNone; }, kNone},
    {"np_sched_set_admit_stall", [](Sentinels&) { np_sched_set_admit_stall("x"); return kNone; }, kNone},
    {"np_sched_clear_admit_stall", [](Sentinels&) { np_sched_clear_admit_stall(); return kNone; }, kNone},
    {"np_sched_note_mispredict", [](Sentinels&) { np_sched_note_mispredict(0x1234u); return kNone; }, kNone},
    {"np_sched_note_episode_boundary", [](Sentinels&) { np_sched_note_episode_boundary(0x1234u); return kNone; }, kNone},
    {"psx_netplay_timesync_on_episode_boundary", [](Sentinels&) { psx_netplay_timesync_on_episode_boundary(0x1234u); return kNone; }, kNone},
    {"np_sched_arm_absurd_invent_catchup", [](Sentinels&) { np_sched_arm_absurd_invent_catchup(0x1234u); return kNone; }, kNone},
    {"psx_netplay_diag_tick", [](Sentinels&) { psx_netplay_diag_tick(); return kNone; }, kNone},
    {"psx_netplay_stage_local", [](Sentinels& s) { psx_netplay_stage_local(&s.pad); return kNone; }, kNone},
    {"psx_netplay_pad_trace_dev", [](Sentinels& s) { psx_netplay_pad_trace_dev(1, &s.pad); return kNone; }, kNone},
    {"psx_netplay_hc_fork_recovery_restart", [](Sentinels&) { psx_netplay_hc_fork_recovery_restart(); return kNone; }, kNone},
    {"psx_netplay_hc_fork_recovery_clear", [](Sentinels&) { psx_netplay_hc_fork_recovery_clear(); return kNone; }, kNone},
    {"psx_netplay_cd_bisect_arm", [](Sentinels&) { psx_netplay_cd_bisect_arm(0x1234u); return kNone; }, kNone},
    {"psx_netplay_touch_peer_liveness", [](Sentinels&) { psx_netplay_touch_peer_liveness(); return kNone; }, kNone},
    {"psx_netplay_catchup_consume_frame", [](Sentinels&) { psx_netplay_catchup_consume_frame(); return kNone; }, kNone},
    {"psx_netplay_wait_recv", [](Sentinels&) { psx_netplay_wait_recv(1); return kNone; }, kNone},
    {"psx_lobby_set_display_name", [](Sentinels&) { psx_lobby_set_display_name("x"); return kNone; }, kNone},
    {"psx_lobby_pump", [](Sentinels&) { psx_lobby_pump(); return kNone; }, kNone},
    {"psx_lobby_request_list", [](Sentinels&) { psx_lobby_request_list(); return kNone; }, kNone},
    {"psx_lobby_set_game_identity", [](Sentinels&) { psx_lobby_set_game_identity("x", "x"); return kNone; }, kNone},
    {"psx_lobby_set_max_slots", [](Sentinels&) { psx_lobby_set_max_slots(1); return kNone; }, kNone},
    {"psx_lobby_set_allow_spectators", [](Sentinels&) { psx_lobby_set_allow_spectators(1); return kNone; }, kNone},
    {"psx_lobby_resume_waiting_room_rtt", [](Sentinels&) { psx_lobby_resume_waiting_room_rtt(); return kNone; }, kNone},
    {"psx_lobby_clear_signals", [](Sentinels&) { psx_lobby_clear_signals(); return kNone; }, kNone},
    {"psx_lobby_set_ice_signal_accept", [](Sentinels&) { psx_lobby_set_ice_signal_accept(1); return kNone; }, kNone},
    {"psx_lobby_set_bios_offer", [](Sentinels& s) { psx_lobby_set_bios_offer(&s.offer); return kNone; }, kNone},
    {"psx_lobby_set_memcard_offer", [](Sentinels& s) { psx_lobby_set_memcard_offer(&s.offer); return kNone; }, kNone},
    {"psx_lobby_seat_swap_clear", [](Sentinels&) { psx_lobby_seat_swap_clear(); return kNone; }, kNone},
    {"psx_lobby_chat_clear", [](Sentinels&) { psx_lobby_chat_clear(); return kNone; }, kNone},
    {"psx_lobby_clear_launch_pending", [](Sentinels&) { psx_lobby_clear_launch_pending(); return kNone; }, kNone},
    {"psx_netplay_rb_top_level_resume_active", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_top_level_resume_active()); }, 0},
    {"psx_netplay_rb_begin_rewind", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_begin_rewind(0x1234u)); }, 0},
    {"psx_netplay_rb_tip_extend", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_tip_extend(0x1234u)); }, 0},
    {"psx_netplay_rb_rewind_suppressed", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_rewind_suppressed()); }, 0},
    {"psx_netplay_rb_fmv_defer_rewind", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_fmv_defer_rewind()); }, 0},
    {"psx_netplay_rb_fmv_media_active", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_fmv_media_active()); }, 0},
    {"psx_netplay_rb_lockstep_no_invent", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_lockstep_no_invent()); }, 0},
    {"psx_netplay_rb_fmv_settle_active", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_fmv_settle_active()); }, 0},
    {"psx_netplay_rb_fmv_desync_hold", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_fmv_desync_hold()); }, 0},
    {"psx_netplay_rb_post_fmv_heal_eligible", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_post_fmv_heal_eligible()); }, 0},
    {"psx_netplay_rb_fmv_episode_unsafe", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_fmv_episode_unsafe()); }, 0},
    {"psx_netplay_rb_media_kf_probe_match", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_media_kf_probe_match(0x1234u)); }, 0},
    {"psx_netplay_rb_media_kf_on_ready", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_media_kf_on_ready()); }, 0},
    {"psx_netplay_rb_media_kf_busy", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_media_kf_busy()); }, 0},
    {"psx_netplay_rb_take_promote_sweep", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_take_promote_sweep()); }, 0},
    {"psx_netplay_rb_fmv_unlock_grace_active", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_fmv_unlock_grace_active()); }, 0},
    {"psx_netplay_rb_boot_dig0_gate", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_boot_dig0_gate()); }, 0},
    {"psx_netplay_rb_is_resimulating", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_is_resimulating()); }, 0},
    {"psx_netplay_rb_tip_holding", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_tip_holding()); }, 0},
    {"psx_netplay_rb_episode_target", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_episode_target()); }, 0},
    {"psx_netplay_rb_tip_hold_invent_slack", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_tip_hold_invent_slack()); }, 0},
    {"psx_netplay_rb_tip_hold_rereplay_pending", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_tip_hold_rereplay_pending()); }, 0},
    {"psx_netplay_rb_tip_hold_rereplay_from", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_tip_hold_rereplay_from()); }, 0},
    {"psx_netplay_rb_tip_runway", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_tip_runway()); }, 0},
    {"psx_netplay_rb_ignore_peer_frame_commit", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_ignore_peer_frame_commit(0x1234u)); }, 0},
    {"psx_netplay_rb_abort_resim_core_mismatch", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_abort_resim_core_mismatch()); }, 0},
    {"psx_netplay_rb_load_pending", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_load_pending()); }, 0},
    {"psx_netplay_rb_baseline_fork_cap", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_baseline_fork_cap()); }, 0},
    {"psx_netplay_rb_try_admit", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_try_admit()); }, 0},
    {"psx_netplay_rb_confirmed_frontier", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_confirmed_frontier()); }, 0},
    {"psx_netplay_rb_confirmed_remaining", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_confirmed_remaining()); }, 0},
    {"psx_netplay_rb_episode_count", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_episode_count()); }, 0},
    {"psx_netplay_rb_take_replay_ticks", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_take_replay_ticks()); }, 0},
    {"psx_netplay_rb_replay_ticks_total", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_replay_ticks_total()); }, 0},
    {"psx_netplay_rb_phase", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_phase()); }, 0},
    {"psx_netplay_rb_snap_count", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_snap_count()); }, 0},
    {"psx_netplay_rb_rtt_estimate_ms", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rb_rtt_estimate_ms()); }, 0},
    {"np_sched_pre_admit", [](Sentinels&) { return static_cast<int64_t>(np_sched_pre_admit(0x1234u)); }, 0},
    {"psx_netplay_ice_failed", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_ice_failed()); }, 0},
    {"psx_netplay_host_spectates", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_host_spectates()); }, 0},
    {"psx_netplay_input_player", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_input_player()); }, 0},
    {"psx_netplay_sim_tick", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_sim_tick()); }, 0},
    {"psx_netplay_cd_bisect_active", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_cd_bisect_active()); }, 0},
    {"psx_netplay_needs_local_sample", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_needs_local_sample()); }, 0},
    {"psx_netplay_input_desync", [](Sentinels& s) { return static_cast<int64_t>(psx_netplay_input_desync(&s.word, &s.word, &s.word)); }, 0},
    {"psx_netplay_peer_disconnected", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_peer_disconnected()); }, 0},
    {"psx_netplay_in_load_barrier", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_in_load_barrier()); }, 0},
    {"psx_netplay_consume_load_apply_failed", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_consume_load_apply_failed()); }, 0},
    {"psx_netplay_remote_lead", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_remote_lead()); }, 0},
    {"psx_netplay_catchup_budget", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_catchup_budget()); }, 0},
    {"psx_netplay_resolved_through", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_resolved_through()); }, 0},
    {"psx_netplay_hash_confirm_through", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_hash_confirm_through()); }, 0},
    {"psx_netplay_rollback_mode", [](Sentinels&) { return static_cast<int64_t>(psx_netplay_rollback_mode()); }, 0},
    {"psx_lobby_connecting", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_connecting()); }, 0},
    {"psx_lobby_list_count", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_list_count()); }, 0},
    {"psx_lobby_list_get", [](Sentinels& s) { return static_cast<int64_t>(psx_lobby_list_get(1, &s.entry)); }, 0},
    {"psx_lobby_allow_spectators_pref", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_allow_spectators_pref()); }, 0},
    {"psx_lobby_allow_spectators", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_allow_spectators()); }, 0},
    {"psx_lobby_max_spectators", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_max_spectators()); }, 0},
    {"psx_lobby_spectator_count", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_spectator_count()); }, 0},
    {"psx_lobby_local_is_spectator", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_local_is_spectator()); }, 0},
    {"psx_lobby_in_lobby", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_in_lobby()); }, 0},
    {"psx_lobby_is_host", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_is_host()); }, 0},
    {"psx_lobby_member_count", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_member_count()); }, 0},
    {"psx_lobby_member_get", [](Sentinels& s) { return static_cast<int64_t>(psx_lobby_member_get(1, &s.member)); }, 0},
    {"psx_lobby_server_chat_count", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_server_chat_count()); }, 0},
    {"psx_lobby_server_chat_get", [](Sentinels& s) { return static_cast<int64_t>(psx_lobby_server_chat_get(1, &s.chat)); }, 0},
    {"psx_lobby_member_is_host", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_member_is_host(1)); }, 0},
    {"psx_lobby_poll_signal", [](Sentinels& s) { return static_cast<int64_t>(psx_lobby_poll_signal(s.text, sizeof s.text, s.text, sizeof s.text)); }, 0},
    {"psx_lobby_local_ready", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_local_ready()); }, 0},
    {"psx_lobby_all_ready", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_all_ready()); }, 0},
    {"psx_lobby_seat_swap_incoming", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_seat_swap_incoming()); }, 0},
    {"psx_lobby_seat_swap_outgoing", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_seat_swap_outgoing()); }, 0},
    {"psx_lobby_chat_count", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_chat_count()); }, 0},
    {"psx_lobby_chat_get", [](Sentinels& s) { return static_cast<int64_t>(psx_lobby_chat_get(1, &s.chat)); }, 0},
    {"psx_lobby_launch_pending", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_launch_pending()); }, 0},
    {"psx_lobby_create", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_create("x", 1)); }, -1},
    {"psx_lobby_join", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_join("x")); }, -1},
    {"psx_lobby_leave", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_leave()); }, -1},
    {"psx_lobby_kick", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_kick("x")); }, -1},
    {"psx_lobby_spectator_slot", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_spectator_slot()); }, -1},
    {"psx_lobby_local_wire_slot", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_local_wire_slot()); }, -1},
    {"psx_lobby_move_member", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_move_member("x", 1)); }, -1},
    {"psx_lobby_set_match_caps", [](Sentinels& s) { return static_cast<int64_t>(psx_lobby_set_match_caps(&s.caps)); }, -1},
    {"psx_lobby_member_latency_ms", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_member_latency_ms(1)); }, -1},
    {"psx_lobby_send_server_chat", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_send_server_chat("x")); }, -1},
    {"psx_lobby_send_signal", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_send_signal("x", "x")); }, -1},
    {"psx_lobby_request_turn_credentials", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_request_turn_credentials()); }, -1},
    {"psx_lobby_set_ready", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_set_ready(1)); }, -1},
    {"psx_lobby_send_chat", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_send_chat("x")); }, -1},
    {"psx_lobby_seat_move_self", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_seat_move_self(1)); }, -1},
    {"psx_lobby_seat_swap_request", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_seat_swap_request(1)); }, -1},
    {"psx_lobby_seat_swap_respond", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_seat_swap_respond(1)); }, -1},
    {"psx_lobby_request_start", [](Sentinels&) { return static_cast<int64_t>(psx_lobby_request_start()); }, -1},
    {"np_sched_real_delay_enabled", [](Sentinels&) { return static_cast<int64_t>(np_sched_real_delay_enabled()); }, 1},
    {"psx_lobby_join_info", [](Sentinels&) { return all_zero(psx_lobby_join_info()); }, 1},
    {"psx_lobby_match_caps", [](Sentinels&) { return all_zero(psx_lobby_match_caps()); }, 1},
    {"psx_lobby_turn_credentials", [](Sentinels&) { return all_zero(psx_lobby_turn_credentials()); }, 1},
    {"psx_lobby_bios_offer", [](Sentinels&) { return all_zero(psx_lobby_bios_offer()); }, 1},
    {"psx_lobby_memcard_offer", [](Sentinels&) { return all_zero(psx_lobby_memcard_offer()); }, 1},
};

}  // namespace

// Every operation of the offline interface gives its fixed answer, prints nothing and leaves
// what it is handed, and the session as a whole, untouched.
TEST(NetplayIface, EveryNeutralOperationAnswersAndChangesNothing)
{
    // The reference copy, which is never handed to a call. The marker 0xA5 is not zero, so a call
    // that merely clears its output is caught as well.
    Sentinels before;
    std::memset(&before, 0xA5, sizeof before);
    // The working copy has to be taken after the fill, or the first comparison would already
    // differ.
    Sentinels s = before;
    // Both streams are redirected around the whole loop. A failed check inside it reports to
    // standard output too, so its message ends up in the captured text and makes the check after
    // the loop fail as well, with the row's name in it.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const NeutralOp& op : kNeutral) {
        EXPECT_EQ(op.call(s), op.answer) << op.name;
        // The working copy is not restored between rows. Once a call has written into it, the rows
        // after it fail too, so the first name reported is the one to look at.
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << op.name << " wrote into its arguments";
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Asked after the loop on purpose: the rows have by then tried to start rollback, create and
    // join a lobby and request a launch, and none of that may have opened a session or a
    // connection.
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(psx_netplay_is_resimulating(), 0);
    EXPECT_EQ(psx_lobby_connected(), 0);

    // The scheduler's own answers.
    const char* reason = nullptr;
    // The reason pointer starts as null, so the text checked next can only have been set by this
    // call. The two button words, 0xFFFF and 0xFFF7, differ, and the answer is still 1.
    EXPECT_EQ(np_sched_on_remote_miss(5, 0, 0xFFFF, 0xFFF7, 2, &reason), 1);
    EXPECT_STREQ(reason, "stub");
    // The reason is optional: with a null pointer the call skips it and gives the same answer.
    EXPECT_EQ(np_sched_on_remote_miss(5, 0, 0xFFFF, 0xFFF7, 2, nullptr), 1);
    // Without a session there is no input delay to add, so the simulated tick maps to itself, 77
    // to 77.
    EXPECT_EQ(np_sched_wire_for_sim(77u), 77u);
    EXPECT_STREQ(np_sched_admit_stall_tag(), "");
}
