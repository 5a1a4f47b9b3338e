// The debug server in this process over the headless demo boot. At chosen VBLANKs the run holds
// while a Python client sends its cases over TCP and the test polls the server, so every expected
// value is read from the owning component before the client starts and cannot move meanwhile.
// One request is also sent while the demo runs, answered at the core's own poll points.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "config/game_options.h"
#include "core/timing/cycles.h"
#include "core/sched/exceptions.h"
#include "core/timing/idle_skip.h"
#include "core/sched/interrupts.h"
#include "core/cpu/interp_slice.h"
#include "core/exec/lockstep.h"
#include "core/bus/memory.h"
#include "core/exec/parity.h"
#include "core/exec/code_guard.h"
#include "core/gte/gte.h"
#include "core/sched/scheduler.h"
#include "gpu/pgxp.h"
#include "core/timing/timers.h"
#include "devices/dma/dma.h"
#include "devices/dma/dma_diag.h"
#include "devices/sio/sio.h"
#include "core/timing/vsync_query.h"
#include "cdrom/cdrom.h"
#include "diagnostics/rings.h"
#include "diagnostics/server/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/widescreen.h"
#include "host/frontend/frontend.h"
#include "overlay/overlay.h"
#include "platform/process.h"
#include "support/open_bios_boot.h"
#include "support/test_files.h"

namespace {

// Nothing feeds the frame-fingerprint hashes, so they keep the FNV-1a start value.
constexpr uint64_t kFnvStart = 0x14650fb0739d0383ull;
// The live request goes out at kLiveFrame; the first session starts at the first VBLANK from
// kSession1 on at which the core has answered it, the second kSession2Gap frames later.
constexpr uint64_t kLiveFrame = 30, kSession1 = 60, kSession2Gap = 15;
// Frame on which the first session really ran, stored by on_vblank. The second session and the
// check of the recorder's frame count from it, because the first session can start later than
// kSession1.
uint64_t s_session1_frame = 0;

// Fresh temporary folder of this run. It is also made the working directory, so relative names in
// the requests and the case files end up in the same place.
std::filesystem::path s_dir;
unsigned s_port = 0;
// Output and exit codes are indexed by client: 0 is the live request, 1 the first session, 2 the
// second. A client's thread writes its slot, and the slot is read after that thread was joined.
std::string s_client_out[3];
// The start value -1 makes a client that did not run fail the later check for exit code 0.
int s_client_rc[3] = {-1, -1, -1};
// Set by the live client's thread and tested by the thread that runs the guest, hence atomic. It
// is set after the exit code and the output are stored.
std::atomic<bool> s_live_done{false};
std::thread s_live;
// First frame of the census range. session1 stores it when it switches the census on, and session2
// uses it as the start of the dump.
uint64_t s_census_lo = 0;
// The RAM byte at 0x1F0000 before the write_ram case overwrites it. on_vblank puts it back after
// the session, before the guest runs on.
uint8_t s_saved_byte = 0;
// Number of sessions finished, which is the state on_vblank works from: 0 waits for the first
// session, 1 for the second, 2 has nothing left to do.
int s_sessions = 0;

// Quotes a text as a JSON string, outer quotes included. A request line is JSON itself and is
// nested in a case row, so its quotes need this second level: {"id":7} becomes "{\"id\":7}".
std::string js(const std::string& s)
{
    std::string o = "\"";
    // Taken as unsigned char so that bytes from 0x80 up are copied as they are. As signed values
    // they would be negative and fall into the control-character branch below.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

// Gives the number with its JSON quotes, ready to be put after a member name: 0x10 becomes
// "0x00000010" in quotes. The text takes 12 characters and the NUL, which fits the 16 bytes.
std::string hex8(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "\"0x%08X\"", v);
    return b;
}

// Expected hex text of guest RAM, two lower-case digits a byte. Each address is masked to 21 bits,
// so 0x80010000 and 0xA0010000 both read offset 0x10000, and a range running over the end of the 2
// MiB wraps to the start.
std::string ram_hex(uint32_t addr, uint32_t len)
{
    const uint8_t* ram = memory_get_ram_ptr();
    std::string o;
    char b[4];
    for (uint32_t i = 0; i < len; ++i) {
        std::snprintf(b, sizeof b, "%02x", ram[(addr + i) & 0x1FFFFFu]);
        o += b;
    }
    return o;
}

// Collects test cases as ready-made JSON objects and writes them as one array for the Python
// client. The rows keep their order, and many of them rely on it: a later case often expects what
// an earlier one stored or cleared.
struct Cases {
    std::vector<std::string> rows;
    // send: the request line; expect: JSON members text (without braces); extra: more case keys.
    void add(const std::string& name, const std::string& send, const std::string& expect,
             const std::string& extra = "")
    {
        // The name and the request are escaped here, but expect and extra are spliced in as they
        // come, so the caller must pass valid JSON members. With extra "lines":1 the row ends in
        // },"lines":1}.
        std::string r = "{\"name\":" + js(name) + ",\"send\":" + js(send) + ",\"expect\":{" + expect + "}";
        if (!extra.empty()) r += "," + extra;
        rows.push_back(r + "}");
    }
    // Takes a finished row, for cases that carry a "kind" and do not fit the form add builds.
    void raw(const std::string& row) { rows.push_back(row); }
    // Writes the array into s_dir and returns the full path, which goes to the client as an
    // argument. The stream is closed when the function returns, so the file is complete before a
    // client is started on it.
    std::string write(const char* file) const
    {
        const std::filesystem::path p = s_dir / file;
        std::ofstream f(p);
        f << "[\n";
        // JSON allows no comma after the last element, so the last row gets a bare line end.
        for (size_t i = 0; i < rows.size(); ++i) f << rows[i] << (i + 1 < rows.size() ? ",\n" : "\n");
        f << "]\n";
        return p.string();
    }
};

// Runs one of the writers that fill a buffer and return a length. The length decides how much is
// taken, and zero or a negative result gives an empty string.
std::string writer_text(int (*w)(char*, int), int size)
{
    std::vector<char> b(static_cast<size_t>(size));
    const int n = w(b.data(), size);
    return std::string(b.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

// Runs the client on the cases while this thread serves the server; the guest is held.
void serve_client(int slot, const std::string& cases)
{
    std::atomic<bool> done{false};
    // psx_platform_run blocks until it has the client's exit code, while the client waits for
    // replies that need debug_server_poll. The client therefore gets its own thread and this one
    // goes on polling.
    std::thread t([&] {
        const std::string port = std::to_string(s_port), dir = s_dir.string();
        const char* argv[] = {PYTHON3_BIN, DEBUG_CLIENT_PY, port.c_str(), cases.c_str(), dir.c_str(), nullptr};
        std::vector<char> out(1 << 16);
        s_client_rc[slot] = psx_platform_run(argv, nullptr, 300.0, out.data(), out.size());
        s_client_out[slot] = out.data();
        // Set last, so the loop below does not end before the exit code and the output are in
        // their slot.
        done = true;
    });
    while (!done) {
        debug_server_poll();
        // A short sleep of 50 microseconds between polls keeps the loop from taking a whole core
        // while replies still go out quickly.
        usleep(50);
    }
    // The thread uses done and cases by reference, so it must be finished before this function
    // returns. Destroying a thread that is still joinable would also end the process.
    t.join();
}

// For unsigned counters. A negative int passed here would turn into a huge number (-1 becomes
// 18446744073709551615), so signed values go through std::to_string instead.
std::string u64s(uint64_t v) { return std::to_string(v); }

// Interrupt, timer, DMA and CD-ROM state, as their owners report it.
void device_cases(Cases& c)
{
    // COP0 register 12 is the status register. The expected IEc, IM2 and BEV are bits 0, 10 and 22
    // of this one copy: 0x00400401 would give 1 for all three.
    const uint32_t sr = debug_cpu_ptr->cop0[12];
    // pending is the set of interrupts both raised and enabled: i_stat 0x5 with i_mask 0x4 gives
    // 0x4.
    c.add("irq_state", "{\"cmd\":\"irq_state\",\"id\":20}",
          "\"i_stat\":" + hex8(i_stat) + ",\"i_mask\":" + hex8(i_mask) + ",\"pending\":" + hex8(i_stat & i_mask) +
              ",\"cop0_sr\":" + hex8(sr) + ",\"IEc\":" + u64s(sr & 1) + ",\"IM2\":" + u64s((sr >> 10) & 1) +
              ",\"BEV\":" + u64s((sr >> 22) & 1) + ",\"dpcr\":" + hex8(dma_get_dpcr()) + ",\"dicr\":" + hex8(dma_get_dicr()));
    c.add("vblank_rate", "{\"cmd\":\"vblank_rate\",\"id\":20}",
          "\"cycle_paced_raise\":" + u64s(g_vblank_raise_count) + ",\"delivered\":" + u64s(g_vblank_deliver_count) +
              ",\"pollhack_raise\":" + u64s(gpu_pollhack_vblank_count()));
    // All four sources are asked with the same mask value, as an interrupt that is masked out may
    // change how far away the next event is.
    const uint32_t m = i_mask;
    c.add("cycles_to_next_event", "{\"cmd\":\"cycles_to_next_event\",\"id\":20}",
          "\"cycles_to_next_event\":" + u64s(cycles_to_next_event()) + ",\"timers\":" + u64s(timers_cycles_to_irq(m)) +
              ",\"cdrom\":" + u64s(cdrom_cycles_to_irq(m)) + ",\"dma\":" + u64s(dma_cycles_to_irq(m)) +
              ",\"sio\":" + u64s(sio_cycles_to_irq(m)));
    uint16_t cnt[3], tgt[3];
    uint32_t mode[3], line[3], frac[3];
    timers_get_snapshot(cnt, mode, tgt, line, frac);
    std::string tm;
    for (int i = 0; i < 3; ++i) {
        char b[160];
        // The mode is cut to its low 16 bits, because "0x%04X" sets a least width and would print
        // more digits for a larger value.
        std::snprintf(b, sizeof b, "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}",
                      i ? "," : "", i, cnt[i], mode[i] & 0xFFFF, tgt[i], static_cast<int>(line[i]), frac[i]);
        tm += b;
    }
    c.add("timers_state", "{\"cmd\":\"timers_state\",\"id\":20}", "\"timers\":[" + tm + "]");
    DmaDebugState ds{};
    dma_debug_get_state(&ds);
    // The two control registers are compared by value, while the nested channel and ordering-table
    // parts are described just by their JSON kind.
    c.add("dma_state", "{\"cmd\":\"dma_state\",\"id\":20}", "\"dpcr\":" + hex8(ds.dpcr) + ",\"dicr\":" + hex8(ds.dicr),
          "\"types\":{\"channels\":\"array\",\"gpu_ot\":\"object\",\"gpu_ot_cancels\":\"array\"}");
    // Static, so that the whole ring does not have to fit on the stack.
    static DmaTraceRecord ring[DMA_TRACE_RING];
    const uint64_t total = dma_debug_get_trace(ring);
    // total goes on counting while the ring keeps the newest DMA_TRACE_RING records. With three
    // records more than the ring holds, the oldest one left is number 3; before the ring is full
    // it is 0.
    const uint64_t oldest = total > DMA_TRACE_RING ? total - DMA_TRACE_RING : 0;
    c.add("dma_trace_dump", "{\"cmd\":\"dma_trace_dump\",\"id\":20,\"count\":10}",
          "\"total\":" + u64s(total) + ",\"oldest\":" + u64s(oldest) + ",\"emitted\":" + u64s(total - oldest < 10 ? total - oldest : 10));
    // Must come after the dump case above, whose numbers were read before the client started. From
    // here on the trace is expected to be empty with its count back at 0.
    c.add("dma_trace_clear", "{\"cmd\":\"dma_trace_clear\",\"id\":20}", "\"id\":20,\"ok\":true");
    c.add("dma_trace_dump after clear", "{\"cmd\":\"dma_trace_dump\",\"id\":20}",
          "\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0");
    // The range ends before it starts (100 to 99), so no frame can match and the reply must be an
    // empty list whatever the history holds.
    c.add("dma_cdrom_history empty frame range",
          "{\"cmd\":\"dma_cdrom_history\",\"id\":20,\"frame_lo\":100,\"frame_hi\":99}", "\"entries\":[],\"emitted\":0");

    // The snapshot is taken while the list is built, so its trace_seq is the count before the
    // cdrom_trace_clear case further down.
    CdromDebugSnapshot cs{};
    cdrom_debug_snapshot(&cs);
    char st[512];
    std::snprintf(st, sizeof st,
                  "\"seq\":%llu,\"has_disc\":%d,\"stat\":\"0x%02X\",\"mode\":\"0x%02X\",\"reading\":%d,"
                  "\"read_msf\":[%d,%d,%d],\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
                  "\"i_stat\":\"0x%08X\"",
                  static_cast<unsigned long long>(cs.trace_seq), cs.disc_present, cs.stat, cs.mode, cs.reading, cs.read_min,
                  cs.read_sec, cs.read_sect, cs.last_lba, cs.last_bytes, static_cast<uint32_t>(cs.last_frame), cs.last_mode,
                  cs.last_have_raw, cs.i_stat);
    c.add("cdrom_state", "{\"cmd\":\"cdrom_state\",\"id\":21}", st);
    // An offset past the sector's data is answered with that offset, length 0 and empty hex.
    c.add("cdrom_sector_dump past the end", "{\"cmd\":\"cdrom_sector_dump\",\"id\":21,\"offset\":2340}",
          "\"offset\":2340,\"len\":0,\"hex\":\"\"");
    {
        uint8_t b[16];
        CdromLastSectorInfo info{};
        // The expected bytes come from the same copy of the last sector, at offset 12. Both the
        // length and the hex use the count that was really copied, so the case also holds when
        // fewer than 16 bytes are there.
        const int n = cdrom_debug_copy_last_sector(12, 16, b, &info);
        std::string hex;
        char h[4];
        for (int i = 0; i < n; ++i) {
            std::snprintf(h, sizeof h, "%02x", b[i]);
            hex += h;
        }
        c.add("cdrom_sector_dump", "{\"cmd\":\"cdrom_sector_dump\",\"id\":21,\"offset\":12,\"len\":16}",
              "\"len\":" + std::to_string(n) + ",\"hex\":\"" + hex + "\"");
    }
    const CdromSectorRecord* sec = nullptr;
    const uint64_t stotal = cdrom_debug_get_sector_history(&sec);
    if (stotal > 0) {
        // The count runs on past the ring's size, so the newest record is at (total - 1) modulo
        // the size: one record more than the ring holds puts it at index 0. The test for stotal >
        // 0 keeps the subtraction from wrapping.
        const CdromSectorRecord& last = sec[(stotal - 1) % CDROM_SECTOR_RING];
        c.add("cdrom_sector_history newest first", "{\"cmd\":\"cdrom_sector_history\",\"id\":21,\"count\":1}",
              "\"total\":" + u64s(stotal) + ",\"emitted\":1", "\"first\":{\"entries\":{\"seq\":" + u64s(last.seq) +
              ",\"lba\":" + std::to_string(last.lba) + "}}");
        // The sector number is sent as quoted hex without a prefix, since quoted digits are read
        // as hexadecimal: sector 150 goes out as "96". The reply gives it in decimal, so the
        // expected value is 150 again.
        char lba[64];
        std::snprintf(lba, sizeof lba, "\"%X\"", static_cast<unsigned>(last.lba));
        c.add("cdrom_sector_history by hex lba", "{\"cmd\":\"cdrom_sector_history\",\"id\":21,\"lba\":" + std::string(lba) + "}",
              "\"ok\":true", "\"all\":{\"entries\":{\"lba\":" + std::to_string(last.lba) + "}}");
    }
    const CdromCommandRecord* cmd = nullptr;
    const uint64_t ctotal = cdrom_debug_get_command_history(&cmd);
    // With no command recorded, ctotal - 1 would wrap to a huge sequence number, so the case is
    // left out.
    if (ctotal > 0)
        c.add("cdrom_command_history newest first", "{\"cmd\":\"cdrom_command_history\",\"id\":21,\"count\":2}",
              "\"total\":" + u64s(ctotal), "\"first\":{\"entries\":{\"seq\":" + u64s(ctotal - 1) + "}}");
    const CdromTraceEntry* tr = nullptr;
    const uint64_t ttotal = cdrom_debug_get_trace(&tr);
    const uint64_t toldest = ttotal > CDROM_TRACE_RING ? ttotal - CDROM_TRACE_RING : 0;
    // The case asks for five records and expects exactly five, oldest first. With 12 in all the
    // first has sequence number 7. Fewer than five records could not meet that.
    if (ttotal >= 5)
        c.add("cdrom_trace_dump oldest of the newest five first", "{\"cmd\":\"cdrom_trace_dump\",\"id\":21,\"count\":5}",
              "\"total\":" + u64s(ttotal) + ",\"oldest\":" + u64s(toldest) + ",\"emitted\":5",
              "\"first\":{\"entries\":{\"seq\":" + u64s(ttotal - 5) + "}}");
    // The clearing cases stand last because the expected totals above were read before the client
    // starts. Each clear is followed by a read that must find a count of 0.
    c.add("cdrom_trace_clear", "{\"cmd\":\"cdrom_trace_clear\",\"id\":21}", "\"id\":21,\"ok\":true");
    c.add("cdrom_state after the clear", "{\"cmd\":\"cdrom_state\",\"id\":21}", "\"seq\":0");
    c.add("cdrom_sector_history_clear", "{\"cmd\":\"cdrom_sector_history_clear\",\"id\":21}", "\"ok\":true");
    c.add("cdrom_sector_history after clear", "{\"cmd\":\"cdrom_sector_history\",\"id\":21}", "\"total\":0,\"entries\":[]");
    c.add("cdrom_command_history_clear", "{\"cmd\":\"cdrom_command_history_clear\",\"id\":21}", "\"ok\":true");
    // Tells in the log whether the guarded cases above were added: a count of zero means that its
    // history case was left out.
    std::printf("debug server test: %llu sector, %llu command, %llu trace records\n", static_cast<unsigned long long>(stotal),
                static_cast<unsigned long long>(ctotal), static_cast<unsigned long long>(ttotal));
}

// Builds a JSON array such as [320,240]. The text is longer than one character once a number
// follows the bracket, and that decides where a comma goes.
std::string ints(std::initializer_list<long long> v)
{
    std::string o = "[";
    for (long long x : v) o += (o.size() > 1 ? "," : "") + std::to_string(x);
    return o + "]";
}

// The display, CRTC, GP0, drawing-area and widescreen getters, each read from its owner.
void gpu_state_case(Cases& c)
{
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    int x1, x2, y1, y2, h1, h2;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &h1, &h2);
    uint64_t nop, fill, draw, env, copy;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    // Elements 0 to 3 are the drawing area and 4 and 5 the drawing offset, as the two separate
    // members in the expected reply show.
    int a[6];
    gpu_get_draw_area(a);
    int32_t split, la, ra;
    gpu_vertical_split_debug(&split, &la, &ra);
    // The eight counters are matched to the reply's members by position, from calls at 0 to
    // queue_reject at 7. A change in the order they are filled in has to be followed in the list
    // below.
    uint64_t cone[8];
    uint32_t hw[3];
    gpu_ws_aspect_cone_debug(cone, hw);
    // gpustat is checked by length alone: "0x" and eight digits make 10 characters. configured
    // follows from the squash ratio, so equal numbers give 0 and a pair such as 3 and 4 gives 1.
    c.add("gpu_state", "{\"cmd\":\"gpu_state\",\"id\":32}",
          "\"display_x\":" + std::to_string(d.x) + ",\"display_y\":" + std::to_string(d.y) + ",\"width\":" +
              std::to_string(d.width) + ",\"height\":" + std::to_string(d.visible_height) + ",\"screen_offset_y\":" +
              std::to_string(d.vertical_centre) + ",\"depth\":" + (d.depth24 ? "24" : "15") + ",\"depth24\":" +
              std::to_string(d.depth24) + ",\"disabled\":" + std::to_string(d.display_disabled) + ",\"h_display\":" +
              ints({x1, x2}) + ",\"v_display\":" + ints({y1, y2}) + ",\"hres1\":" + std::to_string(h1) +
              ",\"hres2\":" + std::to_string(h2) + ",\"gp0_writes\":" + u64s(gpu_get_gp0_count()) + ",\"gp0_nop\":" +
              u64s(nop) + ",\"gp0_fill\":" + u64s(fill) + ",\"gp0_draw\":" + u64s(draw) + ",\"gp0_env\":" + u64s(env) +
              ",\"gp0_copy\":" + u64s(copy) + ",\"draw_area\":" + ints({a[0], a[1], a[2], a[3]}) + ",\"draw_offset\":" +
              ints({a[4], a[5]}) + ",\"vertical_split\":{\"active\":" + std::to_string(split) + ",\"left_age\":" +
              std::to_string(la) + ",\"right_age\":" + std::to_string(ra) + "}",
          "\"hexlen\":{\"gpustat\":10},\"inner\":{\"ws\":{\"mode\":" + std::to_string(ws_mode) + ",\"squash\":" +
              ints({ws_xnum, ws_xden}) + ",\"configured\":" + std::to_string(ws_xnum != ws_xden) + ",\"x_margin\":" +
              std::to_string(psx_ws_x_margin()) + ",\"nw_extra\":" + std::to_string(ws_nw_extra()) +
              ",\"present_native_43\":" + std::to_string(gpu_ws_present_native_43()) + ",\"cur_frame\":" +
              u64s(s_frame_count) + ",\"aspect_cone\":{\"calls\":" + u64s(cone[0]) + ",\"identity_43\":" +
              u64s(cone[1]) + ",\"vanilla_keep\":" + u64s(cone[2]) + ",\"visible_keep\":" + u64s(cone[3]) +
              ",\"guard_keep\":" + u64s(cone[4]) + ",\"hysteresis_keep\":" + u64s(cone[5]) + ",\"outside_reject\":" +
              u64s(cone[6]) + ",\"queue_reject\":" + u64s(cone[7]) + ",\"queue_highwater\":" +
              ints({hw[0], hw[1], hw[2]}) + "}}}");
}

// The backdrop settings rows, in sequence: each case sees what the ones before it stored. The
// last cases put every setting back to its start value.
void backdrop_cases(Cases& c)
{
    // The cases below are written for these start values. If one differs, the fatal assertion
    // returns from this function, the backdrop rows are left out and the test is marked as failed.
    ASSERT_EQ(g_ws_bd_margin, 0);
    ASSERT_EQ(g_ws_bd_stretch_on, 1);
    ASSERT_EQ(g_ws_bd_stretch_pct, 0);
    c.add("ws_backdrop_margin reads", "{\"cmd\":\"ws_backdrop_margin\",\"id\":44}", "\"margin\":0,\"mode\":\"off\"");
    // The sign picks the mode: a negative margin is reported as whole-row, a positive one as
    // widen-cols and 0 as off.
    c.add("ws_backdrop_margin whole rows", "{\"cmd\":\"ws_backdrop_margin\",\"id\":44,\"m\":-2}",
          "\"margin\":-2,\"mode\":\"whole-row\"");
    // -123456789 counts as "no value given", so the margin of -2 from the case before must still
    // be there.
    c.add("ws_backdrop_margin sentinel keeps", "{\"cmd\":\"ws_backdrop_margin\",\"id\":44,\"m\":-123456789}",
          "\"margin\":-2,\"mode\":\"whole-row\"");
    c.add("ws_backdrop_margin columns", "{\"cmd\":\"ws_backdrop_margin\",\"id\":44,\"m\":\"0x10\"}",
          "\"margin\":16,\"mode\":\"widen-cols\"");
    c.add("ws_backdrop_margin off", "{\"cmd\":\"ws_backdrop_margin\",\"id\":44,\"m\":0}", "\"margin\":0,\"mode\":\"off\"");
    char bd[96];
    // src_lo is expected to be ffffffff, while the bd_lo and bd_hi limits are read from their
    // variables now, in the eight lower-case digits the reply uses.
    std::snprintf(bd, sizeof bd, "\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\",\"src_lo\":\"ffffffff\"", g_ws_backdrop_lo,
                  g_ws_backdrop_hi);
    c.add("ws_backdrop_stretch reads", "{\"cmd\":\"ws_backdrop_stretch\",\"id\":45}",
          "\"on\":1,\"pct\":0,\"thresh\":24,\"mode\":1",
          "\"inner\":{\"dbg\":{\"applied\":" + std::to_string(g_bdg_applied) + ",\"prims\":" + std::to_string(g_bdg_prims) +
              "," + bd + "}}");
    // Sets all four values away from their start, so that the following cases can tell a kept
    // value from a default.
    c.add("ws_backdrop_stretch sets", "{\"cmd\":\"ws_backdrop_stretch\",\"id\":45,\"on\":0,\"pct\":150,\"thresh\":8,\"mode\":0}",
          "\"on\":0,\"pct\":150,\"thresh\":8,\"mode\":0");
    c.add("ws_backdrop_stretch pct -1 keeps", "{\"cmd\":\"ws_backdrop_stretch\",\"id\":45,\"pct\":-1}",
          "\"on\":0,\"pct\":150,\"thresh\":8,\"mode\":0");
    // Switches on what the case before left at 0, while pct stays at the 150 stored there. The
    // addresses lose their top bits (0x80012345 becomes 00012345) and clut keeps its low 16 bits
    // (0x12345 becomes 2345).
    c.add("ws_dbg_stretch mode 0 switches stretch and phase on",
          "{\"cmd\":\"ws_dbg_stretch\",\"id\":46,\"mode\":0,\"lo\":\"0x80012345\",\"hi\":\"A01FFFFF\",\"clut\":\"0x12345\"}",
          "\"mode\":0,\"on\":1,\"pct\":150,\"lo\":\"00012345\",\"hi\":\"001fffff\",\"clut\":\"2345\",\"matched\":0,"
          "\"matched_tagged\":0,\"applied\":" + std::to_string(g_bdg_applied));
    // The two commands work on the same settings: on and mode were last sent as 0 through this
    // command, and now read 1 after ws_dbg_stretch.
    c.add("ws_backdrop_stretch sees the phase mode", "{\"cmd\":\"ws_backdrop_stretch\",\"id\":45}",
          "\"on\":1,\"pct\":150,\"thresh\":8,\"mode\":1");
    // A text that is no hex number leaves lo as it was, yet the rest of the request still counts:
    // pct goes from 150 to 0 and is back at its start value.
    c.add("ws_dbg_stretch bad hex keeps", "{\"cmd\":\"ws_dbg_stretch\",\"id\":46,\"lo\":\"zz\",\"pct\":0}",
          "\"lo\":\"00012345\",\"pct\":0");
    c.add("ws_dbg_stretch back", "{\"cmd\":\"ws_dbg_stretch\",\"id\":46,\"lo\":\"0\",\"hi\":\"0\",\"clut\":\"0\"}",
          "\"mode\":0,\"lo\":\"00000000\",\"hi\":\"00000000\",\"clut\":\"0000\"");
    // thresh is the last setting to return to its start. The reply must show the same four values
    // as the first ws_backdrop_stretch case.
    c.add("ws_backdrop_stretch back", "{\"cmd\":\"ws_backdrop_stretch\",\"id\":45,\"thresh\":24}",
          "\"on\":1,\"pct\":0,\"thresh\":24,\"mode\":1");
}

// GPU-side corrections, PGXP, kernel bless, scanlines and the widescreen tuning rows.
void gpu_cases(Cases& c)
{
    // The expected values in this function are read while the list is built, before any request is
    // sent. A case that changes a setting which a later row reads must therefore be followed by
    // one that puts it back.
    uint32_t lookups = 0, hits = 0, unrec = 0, ambig = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    uint64_t p[10];
    pgxp_get_stats(p);
    c.add("geom_correction", "{\"cmd\":\"geom_correction\",\"id\":30}",
          "\"geometry_correction\":" + std::to_string(gte_geometry_correction_enabled()) + ",\"geometry_vertex_hits\":" +
              u64s(hits) + ",\"lookups\":" + u64s(lookups) + ",\"miss_unrecorded\":" + u64s(unrec) +
              ",\"miss_ambiguous\":" + u64s(ambig) + ",\"perspective_triangles\":" + u64s(gpu_texture_correction_hits()),
          "\"types\":{\"texcorr\":\"object\",\"pgxp\":\"object\"}");
    // Kept so that the last of the three tolerance cases can restore it after 0.25 was set.
    const float tol = pgxp_tolerance();
    c.add("pgxp tolerance", "{\"cmd\":\"pgxp\",\"id\":30,\"tolerance\":0.25}",
          "\"tolerance\":0.25,\"enabled\":" + std::to_string(pgxp_enabled()) + ",\"cpu_mode\":" + std::to_string(pgxp_cpu_mode()));
    c.add("pgxp tolerance of letters stays", "{\"cmd\":\"pgxp\",\"id\":30,\"tolerance\":\"abc\"}", "\"tolerance\":0.25");
    char t[64];
    // One text with three decimals is used both as the value sent and as the value expected back.
    std::snprintf(t, sizeof t, "%.3f", static_cast<double>(tol));
    c.add("pgxp tolerance back", std::string("{\"cmd\":\"pgxp\",\"id\":30,\"tolerance\":") + t + "}",
          std::string("\"tolerance\":") + t);
    uint64_t kb[6];
    psx_kernel_bless_stats(kb);
    c.add("kernel_bless", "{\"cmd\":\"kernel_bless\",\"id\":30}",
          "\"entries\":" + u64s(kb[0]) + ",\"clean\":" + u64s(kb[1]) + ",\"mismatch\":" + u64s(kb[2]) +
              ",\"native_hits\":" + u64s(kb[3]) + ",\"verifies\":" + u64s(kb[4]) + ",\"invalidations\":" + u64s(kb[5]));
    // Adding 0.5 before the cut to int rounds to the nearest percent: a strength of 0.256 gives
    // 25.6, then 26.1, and so 26.
    const int pct = static_cast<int>(g_video_scanline_strength * 100.0f + 0.5f);
    // 150 percent is out of range and must change nothing, so the reply shows the strength read
    // above. The next case shows that 0 is a valid strength and not taken as "no value".
    c.add("scanline pct 150 keeps the strength", "{\"cmd\":\"scanline\",\"id\":30,\"pct\":150}",
          "\"scanlines\":" + std::to_string(psx_video_get_scanlines()) + ",\"strength_pct\":" + std::to_string(pct));
    c.add("scanline on at 0", "{\"cmd\":\"scanline\",\"id\":30,\"on\":1,\"pct\":0}", "\"scanlines\":1,\"strength_pct\":0");
    // Both arguments were evaluated when the list was built, so this sends the switch and the
    // strength from before the two cases above.
    c.add("scanline back", "{\"cmd\":\"scanline\",\"id\":30,\"on\":" + std::to_string(psx_video_get_scanlines()) +
              ",\"pct\":" + std::to_string(pct) + "}",
          "\"strength_pct\":" + std::to_string(pct));
    c.add("ws_aspect needs den", "{\"cmd\":\"ws_aspect\",\"id\":31,\"num\":4}",
          "\"ok\":false,\"error\":\"need num>0 den>0 (4 3 = squash off)\"");
    c.add("ws_aspect 4:3", "{\"cmd\":\"ws_aspect\",\"id\":31,\"num\":4,\"den\":3}", "\"num\":4,\"den\":3");
    // -1 is handled like an absent member and refused. Other non-zero values count as on, which
    // the next case shows with 5 reported as 1.
    c.add("ws_hud_mode needs tag_rects", "{\"cmd\":\"ws_hud_mode\",\"id\":31,\"tag_rects\":-1}",
          "\"ok\":false,\"error\":\"missing tag_rects (0|1)\"");
    c.add("ws_hud_mode", "{\"cmd\":\"ws_hud_mode\",\"id\":31,\"tag_rects\":5}", "\"tag_rects\":1");
    c.add("ws_hud_mode off", "{\"cmd\":\"ws_hud_mode\",\"id\":31,\"tag_rects\":0}", "\"tag_rects\":0");
    // Read first, because the cases below set the threshold to -5 and then return it to this
    // value.
    const int32_t thr = gte_ws_get_far_threshold();
    c.add("ws_far_threshold sentinel changes nothing", "{\"cmd\":\"ws_far_threshold\",\"id\":31,\"t\":-123456789}",
          "\"threshold\":" + std::to_string(thr));
    // The guest is held, so no frame adds samples while the requests run, and both the sample
    // count and the minimum must read 0.
    c.add("ws_far_threshold twice: no frame between", "{\"cmd\":\"ws_far_threshold\",\"id\":31,\"t\":-5}",
          "\"threshold\":-5,\"sz_n\":0,\"sz_min\":0");
    c.add("ws_far_threshold back", "{\"cmd\":\"ws_far_threshold\",\"id\":31,\"t\":" + std::to_string(thr) + "}",
          "\"threshold\":" + std::to_string(thr));
    c.add("ws_aspect_cone_site unknown", "{\"cmd\":\"ws_aspect_cone_site\",\"id\":31,\"address\":\"0x80012340\"}",
          "\"ok\":false,\"error\":\"aspect-cone site not configured\"");
    c.add("ws_aspect_cone_site missing", "{\"cmd\":\"ws_aspect_cone_site\",\"id\":31}",
          "\"ok\":false,\"error\":\"missing address\"");
    uint32_t ra[48], cnt[48], sz[48];
    c.add("ws_dome_probe reads", "{\"cmd\":\"ws_dome_probe\",\"id\":31}",
          "\"n\":" + std::to_string(gte_dome_probe_dump(ra, cnt, sz, 48)), "\"types\":{\"funcs\":\"array\"}");
    // Without a request to validate, the total is expected as 0 and the number of bad ones as -1,
    // which keeps "not checked" apart from "checked and none bad".
    c.add("kvt6_freshfix without validate", "{\"cmd\":\"kvt6_freshfix\",\"id\":31}",
          "\"freshfix\":" + std::to_string(gpu_ws_kvt6_freshfix_get()) + ",\"validate_total\":0,\"validate_bad\":-1,"
              "\"last_refill_cols\":" + std::to_string(gpu_ws_kvt6_refill_cols()));
    // on = -1 asks for the state without changing it, so the reply must match the values read
    // here.
    c.add("ws_nw reads", "{\"cmd\":\"ws_nw\",\"id\":31,\"on\":-1}",
          "\"native_wide\":" + std::to_string(psx_ws_get_native_wide()) + ",\"mode\":" + std::to_string(ws_mode) +
              ",\"nw_extra\":" + std::to_string(ws_nw_extra()));
    static char ring[65536];
    const int32_t n = psx_ws_backdrop_ring_json(ring, sizeof ring - 64);
    // The ring writer gives bare members, so braces are added to make an object of them. A result
    // of zero or less leaves an empty object.
    c.add("ws_backdrop_ring", "{\"cmd\":\"ws_backdrop_ring\",\"id\":31}", "\"id\":31,\"ok\":true",
          "\"members\":" + js("{" + std::string(ring, n > 0 ? static_cast<size_t>(n) : 0) + "}"));
    c.add("ws_ui_groups", "{\"cmd\":\"ws_ui_groups\",\"id\":31}", "\"id\":31,\"ok\":true",
          "\"types\":{\"items\":\"array\"}");
    gpu_state_case(c);
    backdrop_cases(c);
}

// Uses the frame counter at the time the list is built. It still holds when the request arrives,
// because the guest does not run during a session.
std::string frame_case_expect(int id) { return "\"id\":" + std::to_string(id) + ",\"ok\":true,\"frame\":" + std::to_string(s_frame_count); }

// Builds the large list and then holds the guest until the client has gone through it. Some cases
// are meant to last beyond the session: the frame recorder, the parity and device traces and the
// census stay switched on, and session2 reads what the following frames left in them.
void session1()
{
    Cases c;
    const std::string f = std::to_string(s_frame_count);
    // Transport, dispatch and the member rules.
    c.raw("{\"kind\":\"transport\",\"send\":\"\"}");
    c.add("frame with id", "{\"cmd\":\"frame\",\"id\":7}", frame_case_expect(7), "\"lines\":1");
    c.add("bare frame", "frame", frame_case_expect(0));
    // Ids follow the general integer rule: hex may be quoted or bare, a leading 0 means octal (010
    // is 8), and numbers beyond 32 bits stop at the nearest limit.
    c.add("id in quoted hex", "{\"cmd\":\"frame\",\"id\":\"0x10\"}", frame_case_expect(16));
    c.add("id in bare hex", "{\"cmd\":\"frame\",\"id\":0x10}", frame_case_expect(16));
    c.add("id in octal", "{\"cmd\":\"frame\",\"id\":010}", frame_case_expect(8));
    c.add("id saturates", "{\"cmd\":\"frame\",\"id\":99999999999}", frame_case_expect(2147483647));
    // Written as -2147483647 - 1 because 2147483648 does not fit an int, so the minus sign would
    // be applied to a wider type.
    c.add("id saturates low", "{\"cmd\":\"frame\",\"id\":-99999999999}", frame_case_expect(-2147483647 - 1));
    // The first "cmd" in the text decides, even inside another member. The command here is "x",
    // not "frame", while the id is still found.
    c.add("cmd found first in an earlier member", "{\"args\":{\"cmd\":\"x\"},\"cmd\":\"frame\",\"id\":1}",
          "\"id\":1,\"ok\":false,\"error\":\"unknown command\"");
    c.add("unknown command", "{\"cmd\":\"no_such_thing\",\"id\":5}", "\"id\":5,\"ok\":false,\"error\":\"unknown command\"",
          "\"lines\":1");
    // A cut-off line gets no parse error of its own. It has no command name and no id, so it is
    // answered as an unknown command with id 0.
    c.add("invalid JSON", "{\"cmd\":", "\"id\":0,\"ok\":false,\"error\":\"unknown command\"");
    // This reply does not go through the normal command path: the id 7 is not echoed and io_thread
    // is set.
    c.add("ping on the I/O thread", "{\"cmd\":\"ping\",\"id\":7}", "",
          "\"exact\":" + js("{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}"));
    // The quoted word anywhere in the line is enough for the I/O thread's answer, so the frame
    // command in this request is not run.
    c.add("ping in another member", "{\"cmd\":\"frame\",\"id\":7,\"tag\":\"ping\"}", "",
          "\"exact\":" + js("{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}"));
    // Without quotes around the word the request reaches the ordinary handler, whose reply has the
    // frame and the dispatch-miss counts and no io_thread member.
    c.add("bare ping", "ping",
          "\"id\":0,\"ok\":true,\"frame\":" + f + ",\"dispatch_miss_total\":" + std::to_string(psx_unknown_dispatch_total()) +
              ",\"dispatch_miss_unique\":" + std::to_string(psx_unknown_dispatch_unique_count()));

    // Registers, memory and VRAM.
    const CPUState* cpu = debug_cpu_ptr;
    std::string gpr;
    for (int i = 0; i < 32; ++i) gpr += (i ? "," : "") + hex8(cpu->gpr[i]);
    c.add("get_registers", "{\"cmd\":\"get_registers\",\"id\":2}",
          "\"id\":2,\"frame\":" + f + ",\"gpr\":[" + gpr + "],\"hi\":" + hex8(cpu->hi) + ",\"lo\":" + hex8(cpu->lo) +
              ",\"cop0_sr\":" + hex8(cpu->cop0[12]) + ",\"cop0_cause\":" + hex8(cpu->cop0[13]) + ",\"cop0_epc\":" +
              hex8(cpu->cop0[14]) + ",\"i_stat\":" + hex8(i_stat) + ",\"i_mask\":" + hex8(i_mask) + ",\"pc\":" +
              hex8(cpu->pc));
    // Each row pairs a way of writing the address or length with what it must be read as. Bare
    // digits are decimal (2147549184 is 0x80010000), quoted ones are hex ("65536" is 0x65536), and
    // a length below 1 or left out becomes 1.
    const struct {
        const char* name;
        const char* send;
        uint32_t addr, len;
    } reads[] = {
        {"quoted hex address", "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"0x80010000\",\"len\":16}", 0x80010000u, 16},
        {"hex address without prefix", "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"80010000\",\"len\":16}", 0x80010000u, 16},
        {"unquoted decimal address", "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":2147549184,\"len\":16}", 0x80010000u, 16},
        {"quoted digits are hex", "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"65536\",\"len\":4}", 0x00065536u, 4},
        {"unquoted 65536", "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":65536,\"len\":4}", 0x00010000u, 4},
        {"one byte by default", "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"0x80010000\"}", 0x80010000u, 1},
        {"len 0 reads one", "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"0x80010000\",\"len\":0}", 0x80010000u, 1},
        {"len -3 reads one", "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"0x80010000\",\"len\":-3}", 0x80010000u, 1},
        {"dump_ram is read_ram", "{\"cmd\":\"dump_ram\",\"id\":3,\"addr\":\"0xA0010004\",\"len\":8}", 0xA0010004u, 8},
    };
    // The reply repeats the address in full, while ram_hex masks it to find the bytes. 0xA0010004
    // is therefore echoed as sent but read from offset 0x10004.
    for (const auto& r : reads)
        c.add(r.name, r.send,
              "\"id\":3,\"ok\":true,\"addr\":" + hex8(r.addr) + ",\"len\":" + std::to_string(r.len) + ",\"hex\":\"" +
                  ram_hex(r.addr, r.len) + "\"");
    // The length is cut to 2097152, the whole 2 MiB of RAM, which makes a reply of over four
    // million hex characters and so also tries very long lines.
    c.add("len above the cap", "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"0x80000000\",\"len\":5000000}",
          "\"len\":2097152,\"hex\":\"" + ram_hex(0, 2097152) + "\"");
    c.add("read_ram without addr", "{\"cmd\":\"read_ram\",\"id\":3}", "\"id\":3,\"ok\":false,\"error\":\"missing addr\"");
    // Saved while the list is built, because the write_ram case below really changes guest memory.
    s_saved_byte = memory_get_ram_ptr()[0x1F0000];
    c.add("write_ram without addr", "{\"cmd\":\"write_ram\",\"id\":4,\"val\":1}", "\"ok\":false,\"error\":\"missing addr\"");
    c.add("write_ram without val", "{\"cmd\":\"write_ram\",\"id\":4,\"addr\":\"0x801F0000\"}",
          "\"ok\":false,\"error\":\"missing val\"");
    // One byte is stored, so 0x1FF leaves 0xFF there. The next case reads it back and depends on
    // this one having run.
    c.add("write_ram keeps the low byte", "{\"cmd\":\"write_ram\",\"id\":4,\"addr\":\"0x801F0000\",\"val\":\"0x1FF\"}",
          "\"id\":4,\"ok\":true", "\"lines\":1");
    c.add("read back", "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"0x801F0000\"}", "\"hex\":\"ff\"");
    // Starts at I_STAT and runs on to I_MASK, the word after it, so the command has to reach
    // hardware registers and not just RAM.
    c.add("mem_words at the interrupt registers", "{\"cmd\":\"mem_words\",\"id\":5,\"addr\":\"0x1F801070\",\"count\":2}",
          "\"addr\":\"0x1F801070\",\"words\":[" + hex8(i_stat) + "," + hex8(i_mask) + "]");
    {
        const uint8_t* ram = memory_get_ram_ptr();
        std::string words;
        for (int i = 0; i < 256; ++i) {
            uint32_t w;
            // Copied with memcpy because the RAM is a byte array; reading it through a uint32_t
            // pointer would break the aliasing rules.
            std::memcpy(&w, ram + 0x10000 + 4 * i, 4);
            words += (i ? "," : "") + hex8(w);
        }
        c.add("mem_words capped at 256", "{\"cmd\":\"mem_words\",\"id\":5,\"addr\":\"0x80010000\",\"count\":999}",
              "\"words\":[" + words + "]");
    }
    c.add("mem_words without addr", "{\"cmd\":\"mem_words\",\"id\":5}", "\"ok\":false,\"error\":\"missing addr\"");
    {
        const uint16_t* v = gpu_get_vram_ptr();
        std::string hex;
        char b[8];
        for (int y = 0; y < 2; ++y)
            for (int x = 1020; x < 1028; ++x) {
                // VRAM is 1024 words wide. Columns 1020 to 1023 hold real words and 1024 to 1027
                // are expected as 0000, not as the start of the next row.
                std::snprintf(b, sizeof b, "%04x", x < 1024 ? v[y * 1024 + x] : 0);
                hex += b;
            }
        c.add("vram_peek past the right edge", "{\"cmd\":\"vram_peek\",\"id\":6,\"x\":1020,\"y\":0,\"w\":8,\"h\":2}",
              "\"x\":1020,\"y\":0,\"w\":8,\"h\":2,\"hex\":\"" + hex + "\"");
        std::snprintf(b, sizeof b, "%04x", v[100 * 1024 + 50]);
        // A width of 0 and an absent height both become 1, so exactly one word comes back.
        c.add("vram_peek defaults", "{\"cmd\":\"vram_peek\",\"id\":6,\"x\":50,\"y\":100,\"w\":0}",
              "\"w\":1,\"h\":1,\"hex\":\"" + std::string(b) + "\"");
    }

    // Status and probe reports wrapped from their owners.
    {
        char sum[2048], frames[16384];
        latency_ring_summary_json(sum, sizeof sum, 240);
        latency_ring_dump_json(frames, sizeof frames, 0);
        // The per-frame list must be absent unless raw is asked for. The next case asks for it and
        // expects both parts.
        c.add("latency", "{\"cmd\":\"latency\",\"id\":8}", "\"id\":8,\"ok\":true,\"summary\":" + std::string(sum),
              "\"absent\":[\"frames\"]");
        c.add("latency raw", "{\"cmd\":\"latency\",\"id\":8,\"raw\":1,\"count\":0}",
              "\"summary\":" + std::string(sum) + ",\"frames\":" + frames);
        char go[3072];
        game_options_debug_json(go, sizeof go);
        c.add("game_options", "{\"cmd\":\"game_options\",\"id\":8}", "\"go\":" + std::string(go));
        c.add("stack_profile", "{\"cmd\":\"stack_profile\",\"id\":8}", "\"id\":8,\"ok\":true", "\"types\":{\"sp\":\"object\"}");
        c.add("xprobe", "{\"cmd\":\"xprobe\",\"id\":8}", "\"id\":8,\"ok\":true", "\"types\":{\"xprobe\":\"object\"}");
        // The frame trip of 900000 is left in place on purpose: CommandsChangedTheirComponents
        // looks for it after the run.
        c.add("xprobe_arm", "{\"cmd\":\"xprobe_arm\",\"id\":8,\"frame_trip\":900000,\"stk_kb\":3,\"warmup\":2}",
              "\"frame_trip\":900000,\"stk_kb\":3,\"warmup\":2");
        // Watched addresses are reported without their segment bits, so 0x80010000 comes back as
        // 0x00010000.
        c.add("xprobe_watch two targets", "{\"cmd\":\"xprobe_watch\",\"id\":8,\"targets\":\"0x80010000 0x80020000\"}",
              "\"count\":2,\"watching\":[\"0x00010000\",\"0x00020000\"]", "\"absent\":[\"note\"]");
        c.add("xprobe_watch reads back", "{\"cmd\":\"xprobe_watch\",\"id\":8}", "\"count\":2");
        // An empty list clears the watches, whereas the case before, with no targets member, just
        // read them. The final test relies on the count of 0 left here.
        c.add("xprobe_watch empty list", "{\"cmd\":\"xprobe_watch\",\"id\":8,\"targets\":\"\"}",
              "\"count\":0,\"watching\":[]", "\"types\":{\"note\":\"string\"}");
        c.add("ce_profile", "{\"cmd\":\"ce_profile\",\"id\":8}",
              "\"ce\":{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,"
              "\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}");
        c.add("vk_perf without Vulkan frames", "{\"cmd\":\"vk_perf\",\"id\":8,\"count\":5}", "\"id\":8,\"ok\":true,\"vk_perf\":[]");
    }

    // Frame, fingerprint and access recording.
    {
        const dbgsrv::FpEntry* ring = dbgsrv::fp_ring();
        const uint64_t total = dbgsrv::fp_total();
        // Fewer than three entries would mean that on_vblank has not been recording. The assertion
        // returns from session1 before the client starts, so slot 1 keeps its -1 and the run
        // fails.
        ASSERT_GE(total, 3u);
        // The head is the slot to be written next, so the newest entry is the one before it.
        // Adding the ring size first keeps the result in range when the head is 0: it gives the
        // last slot.
        const uint32_t last = (dbgsrv::fp_head() + dbgsrv::kFpRing - 1) % dbgsrv::kFpRing;
        const dbgsrv::FpEntry& e = ring[last];
        char ent[512];
        // The four hashes are expected at their start value with counts of 0, so the frame number
        // and the cycle count are the parts that come from the entry.
        std::snprintf(ent, sizeof ent,
                      "{\"frame\":%u,\"wr\":\"0x%016" PRIx64 "\",\"pc\":\"0x%016" PRIx64 "\",\"wc\":0,\"mmio\":\"0x%016" PRIx64
                      "\",\"mc\":0,\"sp\":\"0x%016" PRIx64 "\",\"sc\":0,\"cyc\":%" PRIu64 "}",
                      e.frame, kFnvStart, kFnvStart, kFnvStart, kFnvStart, e.cyc);
        c.add("frame_fingerprint of one frame",
              "{\"cmd\":\"frame_fingerprint\",\"id\":9,\"frame_lo\":" + std::to_string(e.frame) +
                  ",\"frame_hi\":" + std::to_string(e.frame) + "}",
              "\"total\":" + std::to_string(total) + ",\"available\":" + std::to_string(total) + ",\"entries\":[" + ent + "]",
              "\"lines\":2");
        // A negative frame means no recording, and each such value is reported as -1, whatever
        // number was sent.
        c.add("record_frame off", "{\"cmd\":\"record_frame\",\"id\":9,\"frame\":-7}",
              "\"armed_frame\":-1,\"cur_frame\":" + f);
        // Two frames ahead of the held one, so the recording takes place after the session has
        // ended and is finished well before session2 reads it 15 frames after this one.
        c.add("record_frame armed", "{\"cmd\":\"record_frame\",\"id\":9,\"frame\":" + std::to_string(s_frame_count + 2) + "}",
              "\"armed_frame\":" + std::to_string(s_frame_count + 2) + ",\"cur_frame\":" + f);
        // The chosen frame has not run yet. The dump must name it and still report nothing
        // recorded, with the requested offset echoed.
        c.add("record_frame_dump before the frame", "{\"cmd\":\"record_frame_dump\",\"id\":9,\"offset\":5}",
              "\"frame\":" + std::to_string(s_frame_count + 2) + ",\"total\":0,\"overflow\":0,\"offset\":5,\"entries\":[]");
    }

    // Profiling and tuning switches.
    {
        // These reports are taken before the client starts. The cases that send enable = 2 must
        // return the same text, which shows that the value was ignored and nothing was switched.
        char ds[1024], vq[512], cd[512];
        ds_stats_json(ds, sizeof ds);
        psx_vsync_query_hle_stats_json(vq, sizeof vq);
        cdrom_warm_route_stats_json(cd, sizeof cd);
        // The window is brought into range, not refused: 0 becomes 1 and, in the next case, 1000
        // becomes 62.
        c.add("phase_profile window 0", "{\"cmd\":\"phase_profile\",\"id\":10,\"window\":0}", "\"window_s\":1",
              "\"types\":{\"samples\":\"number\",\"interp_share\":\"number\",\"samples_total\":\"number\"}");
        c.add("phase_profile window 1000", "{\"cmd\":\"phase_profile\",\"id\":10,\"window\":1000}", "\"window_s\":62");
        c.add("starv_ring", "{\"cmd\":\"starv_ring\",\"id\":10,\"kind\":3}",
              "\"total\":" + std::to_string(starvation_ring_total()) + ",\"returned\":0,\"entries\":[]");
        c.add("data_shards ignores 2", "{\"cmd\":\"data_shards\",\"id\":10,\"enable\":2}", "\"id\":10,\"ok\":true",
              "\"members\":" + js("{" + std::string(ds) + "}"));
        c.add("vsync_query_hle ignores 2", "{\"cmd\":\"vsync_query_hle\",\"id\":10,\"enable\":2}", "\"ok\":true",
              "\"members\":" + js("{" + std::string(vq) + "}"));
        c.add("warm_cd_route ends with a blank line", "{\"cmd\":\"warm_cd_route\",\"id\":10}", "\"ok\":true",
              "\"lines\":2,\"members\":" + js("{" + std::string(cd) + "}"));
        c.add("phase_hot static", "{\"cmd\":\"phase_hot\",\"id\":10,\"set\":\"s\",\"top\":3}", "\"set\":\"static\"",
              "\"types\":{\"top\":\"array\",\"hash_drops\":\"number\"}");
        c.add("phase_hot other text is native", "{\"cmd\":\"phase_hot\",\"id\":10,\"set\":\"x\"}", "\"set\":\"native\"");
        c.add("idle_skip reads", "{\"cmd\":\"idle_skip\",\"id\":10}",
              "\"enabled\":" + std::to_string(g_idle_skip_enabled) + ",\"skips\":" + std::to_string(g_idle_skip_count) +
                  ",\"cycles_skipped\":" + std::to_string(g_idle_skip_cycles) + ",\"last_pc\":" +
                  hex8(g_idle_skip_last_pc) + ",\"last_quantum\":" + std::to_string(g_idle_skip_last_quantum));
    }

    // Lockstep, parity and device traces.
    {
        // lo without the other limits, and record_only = -1, must not start anything, so the reply
        // has to equal the report written here beforehand.
        c.add("lockstep reads", "{\"cmd\":\"lockstep\",\"id\":11,\"lo\":5,\"record_only\":-1}", "\"id\":11,\"ok\":true",
              "\"members\":" + js("{\"lockstep\":" + writer_text(ls_get_diverge_json, 4096) + "}"));
        c.add("lockstep_func reads", "{\"cmd\":\"lockstep_func\",\"id\":11}", "\"ok\":true",
              "\"members\":" + js("{\"lockstep_func\":" + writer_text(ls_get_func_json, 8192) + "}"));
        // Leaves the trace armed and empty. The frames up to session2 fill it, and the case there
        // switches it off again.
        c.add("parity_ctl reset and arm", "{\"cmd\":\"parity_ctl\",\"id\":11,\"reset\":1,\"arm\":1}",
              "\"armed\":1,\"frozen\":0,\"total\":0", "\"lines\":2");
        c.add("parity_dump empty", "{\"cmd\":\"parity_dump\",\"id\":11,\"transitions\":1}",
              "\"total\":0,\"armed\":1,\"count\":0,\"entries\":[],\"emitted\":0");
        c.add("devtrace_ctl reset and arm", "{\"cmd\":\"devtrace_ctl\",\"id\":11,\"reset\":1,\"arm\":1}",
              "\"armed\":1,\"total\":0");
    }

    device_cases(c);
    gpu_cases(c);

    // Census: on now, written at the next session.
    c.add("ws_census on", "{\"cmd\":\"ws_census\",\"id\":12,\"action\":\"on\"}",
          "\"on\":1,\"seq\":" + std::to_string(gpu_ws_census_seq()));
    c.add("ws_census On is no action", "{\"cmd\":\"ws_census\",\"id\":12,\"action\":\"On\"}",
          "\"ok\":false,\"error\":\"missing start/end (or action on|off)\"");
    // The census is switched on while this frame is held, so this is the first frame the dump in
    // session2 asks for.
    s_census_lo = s_frame_count;
    serve_client(1, c.write("session1.json"));
}

void session2()
{
    Cases c;
    // The recorder was armed for a frame that has run by now.
    const uint32_t n = debug_server_ram_read_watch_count();
    const DebugRamReadRecord* r = debug_server_ram_read_watch_records();
    std::string ents;
    // At most three records are expected, to match the count of 3 in the request. If fewer were
    // recorded the list is simply shorter.
    for (uint32_t i = 0; i < n && i < 3; ++i) {
        char e[256];
        // The address in the reply is the record's RAM offset. pc and ra are expected as zero for
        // this kind of entry.
        std::snprintf(e, sizeof e,
                      "%s{\"i\":%u,\"kind\":\"ramr\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x00000000\","
                      "\"ra\":\"0x00000000\",\"cyc\":%" PRIu64 "}",
                      i ? "," : "", i, r[i].offset, r[i].value, r[i].cycle);
        ents += e;
    }
    c.add("record_frame_dump kind 4", "{\"cmd\":\"record_frame_dump\",\"id\":13,\"kind\":4,\"count\":3}",
          "\"total\":" + std::to_string(n) + ",\"overflow\":" + std::to_string(debug_server_ram_read_watch_overflow()) +
              ",\"entries\":[" + ents + "]");
    // The total counts the recorded reads of RAM, but this command lists MMIO reads, so the list
    // stays empty although the total need not be 0.
    c.add("record_reads_dump has no MMIO reads", "{\"cmd\":\"record_reads_dump\",\"id\":13,\"offset\":10}",
          "\"total\":" + std::to_string(n) + ",\"offset\":10,\"entries\":[]");
    // The frozen flag and the total are read before the request disarms the trace, and the reply
    // must still report them unchanged.
    c.add("parity_ctl after frames", "{\"cmd\":\"parity_ctl\",\"id\":13,\"arm\":0}",
          "\"armed\":0,\"frozen\":" + std::to_string(parity_trace_is_frozen()) + ",\"total\":" +
              std::to_string(parity_trace_total()));
    c.add("devtrace_ctl after frames", "{\"cmd\":\"devtrace_ctl\",\"id\":13,\"arm\":0}",
          "\"armed\":0,\"total\":" + std::to_string(device_trace_total()));
    // The census of the frames since session 1, as the GPU side writes it.
    const uint64_t hi = s_frame_count;
    // Writes the reference file through the same dump function, into the working directory. The
    // command writes to a different name, so both files exist when the client runs, and the row
    // count must agree.
    const int32_t rows = gpu_ws_census_dump(static_cast<uint32_t>(s_census_lo), static_cast<uint32_t>(hi), "census_ref.csv");
    c.raw("{\"kind\":\"census\",\"name\":\"ws_census dump\",\"send\":" +
          js("{\"cmd\":\"ws_census\",\"id\":14,\"start\":" + std::to_string(s_census_lo) + ",\"end\":" + std::to_string(hi) +
             ",\"out\":\"census_a.csv\"}") +
          ",\"expect\":{\"id\":14,\"ok\":true,\"rows\":" + std::to_string(rows) + ",\"path\":\"census_a.csv\"},\"frames\":[" +
          std::to_string(s_census_lo) + "," + std::to_string(hi) + "]}");
    std::printf("debug server test: %u recorded reads, %d census rows\n", n, rows);
    serve_client(2, c.write("session2.json"));
}

// The live request: answered while the demo runs, at the core's own poll points.
void live_request()
{
    // Unlike serve_client, this returns at once and does not poll, because the guest has to go on
    // running to answer. The thread builds its own strings, as nothing local to this function
    // would outlive the call. live.json must be written beforehand.
    s_live = std::thread([] {
        const std::string port = std::to_string(s_port);
        const std::string cases = (s_dir / "live.json").string(), dir = s_dir.string();
        const char* argv[] = {PYTHON3_BIN, DEBUG_CLIENT_PY, port.c_str(), cases.c_str(), dir.c_str(), nullptr};
        std::vector<char> out(1 << 16);
        s_client_rc[0] = psx_platform_run(argv, nullptr, 120.0, out.data(), out.size());
        s_client_out[0] = out.data();
        // Last step, since on_vblank takes this flag as the sign that the thread can be joined
        // without a wait worth mentioning.
        s_live_done = true;
    });
}

// Called at each VBLANK on the thread that runs the guest, and the guest stands still until it
// returns. That is how a session can hold the run: the call to session1 or session2 does not
// return before the client has finished.
void on_vblank(uint64_t)
{
    // Runs before the tests below, so the held frame is already in the history and the fingerprint
    // ring when a session reads them.
    debug_server_record_frame();
    if (s_frame_count == kLiveFrame) {
        Cases c;
        c.add("frame while running", "{\"cmd\":\"frame\",\"id\":7}", "\"id\":7,\"ok\":true", "\"types\":{\"frame\":\"number\"}");
        c.write("live.json");
        live_request();
    } else if (s_sessions == 0 && s_frame_count >= kSession1 && s_live_done) {
        s_live.join();  // the live request was served at the core's own poll points
        // The session may start late: if the live answer arrives at frame 75 instead of 60, the
        // second session is due at 90.
        s_session1_frame = s_frame_count;
        session1();
        ++s_sessions;
        // Undoes the write_ram case before the guest continues, so that the demo does not run with
        // a changed byte.
        memory_get_ram_ptr()[0x1F0000] = s_saved_byte;
    } else if (s_sessions == 1 && s_frame_count == s_session1_frame + kSession2Gap) {
        session2();
        ++s_sessions;
        // Both sessions are done, so the run is asked to end here and need not go on to its cycle
        // limit.
        psx_request_return_to_lobby();
    }
}

// The whole boot runs once, in SetUpTestSuite, with both sessions inside it. The tests then just
// look at what it left behind, while the server is still up.
class DebugServerDemo : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = test_files::fresh_temp_dir("psx_dbg_", "server");
        std::filesystem::current_path(s_dir);  // files the commands write land here
        // Set before the server and the guest start, so that the value is already in place for
        // whichever of them reads it.
        setenv("PSX_READ_WATCH", "0x10000,0x80000", 1);
        // Tries up to 50 ports until one can be bound. The start depends on the process id so that
        // parallel runs tend to differ: id 1000 tries 27000, then 27131. The remainder keeps each
        // port between 20000 and 49999.
        for (unsigned attempt = 0; attempt < 50 && !debug_server_running(); ++attempt)
            debug_server_init(static_cast<int>(20000 + (getpid() * 7 + attempt * 131) % 30000));
        // 0 if no port could be bound. The boot still runs then, and the first test reports the
        // cause.
        s_port = debug_server_bound_port();
        // Static because the server keeps a pointer to it after this function returns; the
        // tear-down sets that pointer to null.
        static CPUState ctx;
        BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
        o.cycle_limit = 12'000'000'000ull;  // room for a slow client start on a loaded host
        o.on_vblank = on_vblank;
        debug_server_set_cpu(&ctx);  // as start-up registers the context it builds
        // Returns when the run has ended, with the sessions served from inside it through
        // on_vblank.
        result = boot_harness_run(&ctx, o);
    }
    static void TearDownTestSuite()
    {
        // Normally joined by on_vblank already. If the run ended before the first session the
        // thread is still joinable, and destroying it like that at exit would end the process.
        if (s_live.joinable()) s_live.join();
        debug_server_shutdown();
        debug_server_set_cpu(nullptr);
        debug_server_arm_ram_read_watch(0, 0, 0);
        // The folder is the current directory, so the process moves out of it before it is
        // removed.
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(s_dir);
    }
    static BootHarnessResult result;
};
BootHarnessResult DebugServerDemo::result;

TEST_F(DebugServerDemo, ServesAllCasesOverTcp)
{
    // The assertions go from cause to effect: no port, then a boot that did not start, then
    // sessions that were not reached. The first one to fail names the real reason.
    ASSERT_NE(s_port, 0u) << "no port could be bound";
    ASSERT_TRUE(result.activated);
    ASSERT_EQ(s_sessions, 2) << "frames " << result.frames;
    // Two finished sessions mean that all three client threads were joined, so the slots can be
    // read here. A failing client's own output is added to the message.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s_client_rc[i], 0) << "client " << i << ":\n" << s_client_out[i];
}

TEST_F(DebugServerDemo, CommandsChangedTheirComponents)
{
    // From the xprobe_arm case of the first session, which no later case undoes.
    EXPECT_EQ(g_xprobe_frame_trip, 900000);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 0);
    // Both traces were armed in session1 and switched off in session2, so this fails if the second
    // request had no effect.
    EXPECT_EQ(parity_trace_is_armed(), 0);
    EXPECT_EQ(device_trace_is_armed(), 0);
    // The recorder must still name the frame that the first session armed, two after the frame it
    // was held on.
    EXPECT_EQ(debug_server_recorder_frame(), static_cast<int64_t>(s_session1_frame + 2));
    // The history grows by one record a VBLANK. With a first session at frame 60 the count must be
    // above 74, that is at least 75.
    EXPECT_GT(debug_server_history_count(), s_session1_frame + kSession2Gap - 1);
    // running and err start with values other than the expected ones, so a status call that fills
    // in nothing is noticed.
    int running = 0, port = 0, err = -1;
    debug_server_get_status(&running, &port, &err);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(static_cast<unsigned>(port), s_port);
    EXPECT_EQ(err, 0);
}

}  // namespace
