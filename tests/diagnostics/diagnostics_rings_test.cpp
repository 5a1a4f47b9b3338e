// Diagnostic rings and the shared FNV-1a hash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/sched/interrupts.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/rings.h"
#include "host/frontend/frontend.h"
#include "mods/fnv1a.h"

namespace {

// Each test feeds records into one of the diagnostic recorders through its C-style functions, then
// reads them back as structs or JSON and checks order, counts and limits. The recorders live in
// process-wide state, so a test inherits what earlier ones left: some clear or reset first, the
// first event test works relative to a base total, and others need a recorder nobody has used yet.
// Guest globals such as the frame counter and interrupt registers are set before recording because
// records capture them. The JSON outputs are partly checked by a Python child process, which
// proves they really parse.
TEST(Fnv1a64, KnownValues)
{
    // Expected values computed with a few lines of Python over the same parameters.
    EXPECT_EQ(psx_fnv1a64("", 0), 0x14650fb0739d0383ull);
    EXPECT_EQ(psx_fnv1a64("a", 1), 0x44bd8ad473cd9906ull);
    EXPECT_EQ(psx_fnv1a64("123456789", 9), 0xd24aa2b0863775feull);
    // Continuation equals one pass.
    EXPECT_EQ(psx_fnv1a64_update(psx_fnv1a64("1234", 4), "56789", 5), 0xd24aa2b0863775feull);
}

TEST(EventRing, RecordsNewestOldestFirst)
{
    // The total is process-wide and keeps growing, so later expectations are offsets from this
    // starting value.
    const uint64_t base = event_ring_total();
    i_stat = 0x5;
    i_mask = 0x1;
    g_debug_last_store_pc = 0x80001234u;
    // Ten more records than the ring holds force a wrap. The last value written is EVENT_RING_SIZE
    // + 9, and the plain record that follows becomes the newest entry.
    for (uint32_t i = 0; i < EVENT_RING_SIZE + 10; ++i) event_ring_record_aux(7, static_cast<uint8_t>(i), i);
    event_ring_record(3, 0);
    EXPECT_EQ(event_ring_total(), base + EVENT_RING_SIZE + 11);
    std::vector<EventRingRecord> out(4);
    ASSERT_EQ(event_ring_get(out.data(), 4), 4u);
    // The newest four are returned oldest first, so the values run SIZE+7, SIZE+8, SIZE+9 and then
    // 0 from the final record.
    EXPECT_EQ(out[0].value, EVENT_RING_SIZE + 7);
    EXPECT_EQ(out[2].value, EVENT_RING_SIZE + 9);
    EXPECT_EQ(out[2].detail, static_cast<uint8_t>(EVENT_RING_SIZE + 9));
    EXPECT_EQ(out[3].kind, 3u);
    EXPECT_EQ(out[3].value, 0u);
    // Sequence numbers start at zero, so the newest one is the total minus one: base + SIZE + 11 -
    // 1.
    EXPECT_EQ(out[3].seq, base + EVENT_RING_SIZE + 10);
    EXPECT_EQ(out[3].i_stat, 0x5u);
    EXPECT_EQ(out[3].i_mask, 0x1u);
    EXPECT_EQ(out[3].store_pc, 0x80001234u);
    EXPECT_EQ(out[3].mode, 1u);
    // Asking for more than the ring holds gives the ring.
    std::vector<EventRingRecord> all(EVENT_RING_SIZE + 50);
    EXPECT_EQ(event_ring_get(all.data(), static_cast<uint32_t>(all.size())), EVENT_RING_SIZE);
    EXPECT_EQ(all[EVENT_RING_SIZE - 1].seq, out[3].seq);
    // A full ring holds consecutive sequence numbers, so the oldest lies SIZE - 1 below the
    // newest.
    EXPECT_EQ(all[0].seq, out[3].seq - (EVENT_RING_SIZE - 1));
    EXPECT_EQ(event_ring_get(nullptr, 5), 0u);
    i_stat = i_mask = 0;
}

TEST(UnknownDispatch, RingAndKeyCounts)
{
    s_frame_count = 41;
    psx_unknown_dispatch_record(0x80030000u, 0x30000u, 0x80010010u, 1, 2);
    psx_unknown_dispatch_record(0x80030004u, 0x30000u, 0x80010010u, 3, 4);
    psx_unknown_dispatch_record(0x80040000u, 0u, 0x80010010u, 5, 6); // key 0 is a key too
    EXPECT_EQ(psx_unknown_dispatch_key_count(0x30000u), 2u);
    EXPECT_EQ(psx_unknown_dispatch_key_count(0u), 1u);
    EXPECT_EQ(psx_unknown_dispatch_key_count(0x12345u), 0u);
    UnknownDispatchRecord r[2];
    // Room for two returns the newest two of the three records, older first: r[0] is the second
    // call and r[1] the third.
    ASSERT_EQ(psx_unknown_dispatch_get(r, 2), 2u);
    EXPECT_EQ(r[0].target, 0x80030004u);
    EXPECT_EQ(r[0].a0, 3u);
    EXPECT_EQ(r[1].key, 0u);
    EXPECT_EQ(r[1].frame, 41u);
    // A full table keeps counting the keys it holds and ignores new ones.
    for (uint32_t k = 1; k <= UNKNOWN_DISPATCH_KEY_SLOTS + 5; ++k) psx_unknown_dispatch_record(0, k << 4, 0, 0, 0);
    // The filler keys are k << 4, which reaches 0x30000 only at k = 0x3000. The count stays at 2
    // because the loop ends before that.
    EXPECT_EQ(psx_unknown_dispatch_key_count(0x30000u), 2u);
    psx_unknown_dispatch_record(0, 0x30000u, 0, 0, 0);
    EXPECT_EQ(psx_unknown_dispatch_key_count(0x30000u), 3u);
    s_frame_count = 0;
}

TEST(DebugCpu, RegisteredContextRegisters)
{
    // With no context registered the accessors return 0 instead of dereferencing a null pointer.
    EXPECT_EQ(debug_guest_ra(), 0u);
    CPUState cpu{};
    // In the MIPS register numbering, 29 is the stack pointer and 31 the return address.
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = 0x80010004u;
    debug_server_set_cpu(&cpu);
    EXPECT_EQ(debug_cpu_ptr, &cpu);
    EXPECT_EQ(debug_guest_sp(), 0x801FFF00u);
    EXPECT_EQ(debug_guest_ra(), 0x80010004u);
    // The registered pointer refers to a local, so it must be cleared before this test returns.
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(debug_guest_sp(), 0u);
}

TEST(RamReadWatch, RecordsArmedWindowOfArmedFrame)
{
    s_frame_count = 7;
    // The window is half open: 0x100 and 0x1FF are recorded, while 0x0FF and 0x200 fall just
    // outside.
    debug_server_arm_ram_read_watch(0x100, 0x200, 7);
    debug_server_trace_ram_read_watch(0x0FF, 1);
    debug_server_trace_ram_read_watch(0x100, 2);
    debug_server_trace_ram_read_watch(0x1FF, 3);
    debug_server_trace_ram_read_watch(0x200, 4);
    s_frame_count = 8;
    // This offset is inside the window, but the frame is now 8 and the watch was armed for 7, so
    // the count stays at 2.
    debug_server_trace_ram_read_watch(0x150, 5);
    ASSERT_EQ(debug_server_ram_read_watch_count(), 2u);
    EXPECT_EQ(debug_server_ram_read_watch_records()[0].value, 2u);
    EXPECT_EQ(debug_server_ram_read_watch_records()[1].offset, 0x1FFu);
    EXPECT_EQ(debug_server_ram_read_watch_records()[1].kind, 4u);
    debug_server_arm_ram_read_watch(0, 0, 0);
    s_frame_count = 0;
}

TEST(CardReadSummary, KeepsTheFirst32)
{
    uint8_t data[16];
    for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(i);
    // There is no reset here, so the list must be empty on entry. Unlike the event ring, it keeps
    // the earliest records, and sectors 32 to 39 are dropped.
    for (uint32_t i = 0; i < 40; ++i) card_read_summary_record(0, 0x52, i, i ^ 0xFF, 0, data);
    CardReadSummary out[40];
    ASSERT_EQ(card_read_summary_get(out, 40), CARD_READ_SUMMARY_MAX);
    EXPECT_EQ(out[31].sector, 31u);
    EXPECT_EQ(out[31].checksum, 31u ^ 0xFFu);
    EXPECT_EQ(out[5].data[15], 15u);
}

TEST(CardReadSummary, ResetMakesRoomAgain)
{
    card_read_summary_reset();
    // Sectors run from 100 to 132 and slot 31 ends up with 131. A null data pointer is accepted.
    for (uint32_t i = 0; i < 33; ++i) card_read_summary_record(1, 0x52, 100 + i, 0, 0, nullptr);
    CardReadSummary out[40];
    ASSERT_EQ(card_read_summary_get(out, 40), 32u);
    EXPECT_EQ(out[31].sector, 131u);  // the 33rd read was not kept
    card_read_summary_set_dest(0x80100000u);
    // The output array is a copy, so the list has to be fetched again to see the new destination,
    // which went to the last kept record only.
    card_read_summary_get(out, 40);
    EXPECT_EQ(out[31].dest, 0x80100000u);
    EXPECT_EQ(out[30].dest, 0u);
    card_read_summary_reset();
    EXPECT_EQ(card_read_summary_get(out, 40), 0u);
    card_read_summary_set_dest(1);  // nothing to set
    card_read_summary_record(1, 0x52, 7, 0, 0, nullptr);
    ASSERT_EQ(card_read_summary_get(out, 40), 1u);
    EXPECT_EQ(out[0].sector, 7u);
    // The destination set on the empty list was not held over for the next record.
    EXPECT_EQ(out[0].dest, 0u);
}

TEST(CardDataWrites, FirstMatchingWriteDisarms)
{
    card_data_writes_reset();
    card_data_writes_arm(0x41, 11, 5, 1);
    // The low byte of the 32-bit value equals the armed 0x41, which makes this the matching write.
    EXPECT_EQ(card_data_writes_check(0x100, 0x12345641u, 4), 1);
    // The value would match again, but the first hit disarmed the watch, so this write is neither
    // reported nor counted.
    EXPECT_EQ(card_data_writes_check(0x104, 0x41u, 1), 0);
    EXPECT_EQ(card_data_writes_total(), 1u);
    card_data_writes_reset();
    EXPECT_EQ(card_data_writes_total(), 0u);
    EXPECT_EQ(g_card_data_writes_armed, 0);
}

// The event dump file holds the newest 65,536 of 70,000 records, oldest first; with no overlay
// function or interpreter running a record is static code's. (The other modes come from a
// native overlay call: tests/overlay/overlay_shard_systest.cpp.)
TEST(EventRing, DumpFileClearAndModes)
{
    // Clearing also restarts the sequence numbers at zero, which the exact numbers checked in the
    // dump depend on.
    event_ring_clear();
    for (uint32_t i = 0; i < 70000; ++i) event_ring_record_aux(5, 1, i);
    // The process id in the name keeps simultaneous test runs out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("psx_event_ring_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "events.json";
    EXPECT_EQ(event_ring_dump_file(file.string().c_str()), 65536);
    // 70,000 - 65,536 = 4,464 records were overwritten, so the oldest survivor has sequence number
    // 4464 and aux 0x1170, the same number in hex.
    const std::string cmd = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                            "assert len(d)==65536 and d[0][\"seq\"]==4464 and d[-1][\"seq\"]==69999; "
                            "assert d[0][\"kind\"]==\"DMA_KICK\" and d[0][\"mode\"]==\"STATIC\" and d[0][\"aux\"]==\"0x00001170\"' '" +
                            file.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // A full disk (a file-size limit of 4,096 bytes, in a child): the dump says its write failed
    // instead of counting the records of a cut file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exceeding the file-size limit raises SIGXFSZ, which kills the process by default.
        // Ignoring it turns the event into an ordinary write error that the dump can report.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit small{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &small);
        // _exit skips the exit handlers and stdio flushing inherited from the parent. The result
        // -2 means a failed write, distinct from the -1 for a file that cannot be opened.
        _exit(event_ring_dump_file((dir / "full.json").string().c_str()) == -2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::filesystem::remove_all(dir);
    EXPECT_EQ(event_ring_dump_file("/nonexistent-dir/x.json"), -1);

    // Kind 99 has no name of its own and appears as NONE in the JSON.
    event_ring_record(99, 0);
    std::vector<EventRingRecord> last(1);
    ASSERT_EQ(event_ring_get(last.data(), 1), 1u);
    EXPECT_EQ(last[0].mode, 1u);
    EXPECT_EQ(last[0].overlay, 0u);
    char buf[4096];
    const int n = event_ring_dump_json(buf, sizeof buf, 2);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(buf, n).find("\"kind\":\"NONE\",\"mode\":\"STATIC\""), std::string::npos);
    // The total counts every record since the clear, 70,000 + 1, not just those still held or
    // printed.
    EXPECT_EQ(std::string(buf, 25), "{\"total\":70001,\"events\":[");

    event_ring_clear();
    EXPECT_EQ(event_ring_dump_json(buf, sizeof buf, 0), static_cast<int>(std::strlen("{\"total\":0,\"events\":[]}")));
    EXPECT_STREQ(buf, "{\"total\":0,\"events\":[]}");
}

TEST(LatencyRing, MarksNeedAnOpenFrame)
{
    char buf[8192];
    latency_ring_mark(1);  // before the first frame: nothing
    latency_ring_set_backend("a-very-long-backend-name");
    latency_ring_set_present_mode(2);
    ASSERT_GT(latency_ring_summary_json(buf, sizeof buf, 0), 0);
    // The backend name is cut to 15 characters, and the zero frame count shows that the early mark
    // did not open a frame.
    EXPECT_NE(std::string(buf).find("{\"backend\":\"a-very-long-bac\",\"present_mode\":2,\"frames\":0,"), std::string::npos) << buf;
    for (int f = 0; f < 3; ++f) {
        latency_ring_frame_begin();
        // The marks are set in time order, not numeric order. The check below relies on this when
        // it requires input, paced, swap_begin and swap_end never to decrease.
        latency_ring_mark(0);
        latency_ring_mark(4);
        latency_ring_mark(1);
        latency_ring_mark(2);
        latency_ring_mark(3);
    }
    ASSERT_GT(latency_ring_dump_json(buf, sizeof buf, 0), 0);
    // The JSON is passed to the shell inside single quotes, so it must not contain a single quote
    // itself.
    const std::string cmd = std::string("python3 -c 'import json,sys; d=json.loads(sys.argv[1]); "
                                        "assert [e[\"f\"] for e in d]==[0,1,2] and d[0][\"input\"]==0.0; "
                                        "assert all(e[\"input\"]<=e[\"paced\"]<=e[\"swap_begin\"]<=e[\"swap_end\"] for e in d)' '") +
                            buf + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << buf;
    ASSERT_GT(latency_ring_summary_json(buf, sizeof buf, 10000), 0);
    // A period needs two frame starts, so three frames give two periods but three swap
    // measurements.
    const std::string cmd2 = std::string("python3 -c 'import json,sys; d=json.loads(sys.argv[1]); "
                                         "assert d[\"frames\"]==3 and d[\"frame_period\"][\"n\"]==2 and d[\"swap_block\"][\"n\"]==3' '") +
                             buf + "'";
    EXPECT_EQ(std::system(cmd2.c_str()), 0) << buf;
}

TEST(CeProfile, ConstantText)
{
    char buf[512];
    const int n = ce_profile_json(buf, sizeof buf);
    // 4294967295 is the largest 32-bit unsigned value, not a real frame number.
    EXPECT_STREQ(buf, "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,"
                      "\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}");
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
    // A buffer too small for the whole text yields 0 rather than a truncated length.
    EXPECT_EQ(ce_profile_json(buf, 10), 0);
}

} // namespace
