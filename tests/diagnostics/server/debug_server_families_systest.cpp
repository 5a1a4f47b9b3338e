// The debug server's later command families over the headless demo boot in this process, driven
// by the Python client over real TCP connections. At chosen VBLANKs the run holds while the
// client sends a table of cases; every expected value is read from the owning component (or
// derived by hand) before the client starts. The commands that act are checked by their effect
// on the run: an injected cross press draws the demo's pad marker, a route plays its words, a
// savestate is written and read back, a screenshot decodes to the known picture, and quit ends a
// child process with exit status 0 and a run report that names it.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/checksum.h"
#include "core/bus/memory.h"
#include "core/exec/code_guard.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/exec/fntrace.h"
#include "core/gte/gte.h"
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "core/sched/scheduler.h"
#include "devices/dma/dma_diag.h"
#include "devices/mdec/mdec.h"
#include "devices/mdec/mdec_diag.h"
#include "devices/sio/sio.h"
#include "diagnostics/fatal.h"
#include "diagnostics/rings.h"
#include "diagnostics/server/debug_server.h"
#include "gpu/gpu.h"
#include "host/frontend/frontend.h"
#include "host/frontend/internal.h"
#include "overlay/overlay.h"
#include "platform/process.h"
#include "state/state.h"
#include "support/open_bios_boot.h"
#include "support/png_decode.h"
#include "support/test_files.h"
#include "serving_child.h"

extern char** environ;

namespace {

constexpr uint32_t kDemoBios = 0x0B105EEDu, kDemoEntry = 0x80010000u;
// The schedule rests on these frame counts. A press of 40 frames is sampled at +20 and +48, and
// both samples need session 1 to be the latest one, so session 2 waits until +50. The gap of 10
// leaves room for three picture checksums after a save and for the five frames of the route.
constexpr uint64_t kSession1 = 60, kPressFrames = 40, kSession2Gap = 50, kGap = 10, kFollow = 3;
// White has all fifteen colour bits set. marker_pixel masks off bit 15 before the comparison, so
// that bit cannot make a white pixel look different.
constexpr uint16_t kCross = 0xBFFF, kWhite = 0x7FFF;

// Also the current directory during the run, so a relative path in a command names a file in here.
std::filesystem::path s_dir;
unsigned s_port = 0;
// Both vectors get one element per client run, in session order: index 0 belongs to session 1.
std::vector<std::string> s_client_out;
std::vector<int> s_client_rc;
// Number of the last session that finished, 0 before the first. on_vblank raises it only after the
// session function has returned, and the tests take 5 as proof that the whole schedule ran.
int s_session = 0;
uint64_t s_at[6] = {0, 0, 0, 0, 0, 0};  // frame of each session
// Effects watched frame by frame.
int s_marker_before = -1, s_marker_held = -1, s_marker_after = -1;
// Pad words of slot 0, one per frame, starting with the frame after the route was started.
std::vector<uint16_t> s_route_seen;
bool s_route_watch = false;
// Set by sessions 2 and 3 once their client has left, cleared by on_vblank on the first frame
// where savestate_pending() is false.
bool s_save_pending = false, s_load_pending = false;
// VRAM checksums of the first kFollow frames after the save and after the load. Equal lists mean
// that both stretches of the run drew the same.
std::vector<uint32_t> s_after_save, s_after_load;
// 0 stands for "not finished yet"; sessions start at frame 60 or later, so no real completion has
// that number.
uint64_t s_save_done_frame = 0, s_load_done_frame = 0;
// Stays -1 until the reader script has run, so a schedule that stopped early cannot pass for a
// good exit code.
int s_pst_rc = -1;
std::string s_pst_out;

std::string js(const std::string& s)
{
    std::string o = "\"";
    // The byte must be unsigned: as a negative char, anything from 0x80 up would satisfy the test
    // for control characters below.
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

// The result carries its own quotes, for instance "0x80010000" with the quotes included, and goes
// straight into an expected member. Passing it through js() would quote it twice.
std::string hex8(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "\"0x%08X\"", v);
    return b;
}
// Keeps the low 16 bits only, so 0x1BFFF becomes "0xBFFF".
std::string hex4(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "\"0x%04X\"", v & 0xFFFFu);
    return b;
}
// n and i print bare JSON numbers. The split matters for negative values: -1 handed to n would
// come out as 18446744073709551615, so signed fields and the -1 markers go through i.
std::string n(uint64_t v) { return std::to_string(v); }
std::string i(int64_t v) { return std::to_string(v); }

// Collects one session's table as finished JSON objects and writes them as an array. Row order is
// part of the test, because many rows check what an earlier row left behind, such as the next free
// slot or a range that survived a refusal.
struct Cases {
    std::vector<std::string> rows;
    // expect is a list of members without its braces, while extra is put beside expect at row
    // level. add("x", "{}", "\"ok\":true", "\"lines\":2") gives
    // {"name":"x","send":"{}","expect":{"ok":true},"lines":2}.
    void add(const std::string& name, const std::string& send, const std::string& expect, const std::string& extra = "")
    {
        // The request is itself JSON but travels as an escaped string, so its exact spelling
        // survives, including odd forms such as a number given as text.
        std::string r = "{\"name\":" + js(name) + ",\"send\":" + js(send) + ",\"expect\":{" + expect + "}";
        if (!extra.empty()) r += "," + extra;
        rows.push_back(r + "}");
    }
    // A refusal is matched on the echoed id, ok being false and the full error text, so rewording
    // a message in the server breaks the row.
    void err(const std::string& name, const std::string& send, int id, const std::string& text)
    {
        add(name, send, "\"id\":" + i(id) + ",\"ok\":false,\"error\":" + js(text));
    }
    // Takes a complete object, for rows that need members add() does not produce, such as a kind
    // of their own.
    void raw(const std::string& row) { rows.push_back(row); }
    // Returns the path for the client's command line. The stream closes when the function returns,
    // so the file is complete before serve_client starts the reader.
    std::string write(const char* file) const
    {
        const std::filesystem::path p = s_dir / file;
        std::ofstream f(p);
        f << "[\n";
        // JSON allows no comma after the last element: three rows get two commas, and a single row
        // gets none.
        for (size_t k = 0; k < rows.size(); ++k) f << rows[k] << (k + 1 < rows.size() ? ",\n" : "\n");
        f << "]\n";
        return p.string();
    }
};

// Runs the client on the cases while this thread serves the server; the guest is held.
void serve_client(const std::string& cases)
{
    // Ends the polling loop. It has to be atomic because the client thread sets it while this
    // thread reads it.
    std::atomic<bool> done{false};
    int rc = -1;
    std::string out_text;
    // psx_platform_run blocks until the client is finished, and the client waits for answers that
    // this thread's polling produces. Running both on one thread would deadlock, hence the second
    // thread.
    std::thread t([&] {
        const std::string port = std::to_string(s_port), dir = s_dir.string();
        // The array only borrows its pointers. port and dir live in the lambda until the run
        // returns, cases belongs to the caller, and the null ends the list.
        const char* argv[] = {"python3", DEBUG_CLIENT_PY, port.c_str(), cases.c_str(), dir.c_str(), nullptr};
        std::vector<char> out(1 << 16);
        rc = psx_platform_run(argv, nullptr, 300.0, out.data(), out.size());
        // Copies up to the first zero byte; the vector starts zero-filled, so a client that
        // printed nothing yields an empty string.
        out_text = out.data();
        // Set last, after rc and out_text are stored, so the loop cannot end while the results are
        // still being written.
        done = true;
    });
    // This runs inside the VBLANK callback, so no guest code executes and no pad is sampled until
    // the client is done. That is why values read while building a table still hold when the
    // replies arrive.
    while (!done) {
        debug_server_poll();
        usleep(50);
    }
    // Joining before rc and out_text are read also keeps the thread from outliving the locals it
    // captured by reference.
    t.join();
    s_client_rc.push_back(rc);
    s_client_out.push_back(out_text);
}

// Reads the pixel 300 to the right and 12 below the display origin, where the demo draws its pad
// marker. VRAM is 1024 by 512 and coordinates wrap: origin x 1000 gives (1000 + 300) & 1023 = 276,
// and origin y 504 gives 4. Bit 15 is dropped because it is not colour.
uint16_t marker_pixel()
{
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const uint16_t* vram = gpu_get_vram_ptr();
    return vram[((info.y + 12) & 511) * 1024 + ((info.x + 300) & 1023)] & 0x7FFF;
}

// Covers all of VRAM and not just the displayed area, so a difference in a hidden buffer or a
// texture also shows.
uint32_t vram_crc() { return crc32_compute(gpu_get_vram_ptr(), GPU_VRAM_BYTES); }

// Gives an empty string when the slot has no path.
std::string slot_path(int slot)
{
    char b[600];
    return savestate_slot_path(slot, b, sizeof b) ? b : "";
}

// ---- session 1: reads of every family, and the first actions -------------------------------

void freeze_and_ring_cases(Cases& c)
{
    // A request for an empty window is raised to 1, a huge one is cut to 65536, and a missing one
    // means 256. The counters are read from the owners' globals while the row is built, which
    // works only because the run stands still until the client has finished.
    c.add("freeze_check window 0 is 1", "{\"cmd\":\"freeze_check\",\"id\":1,\"window\":0}",
          "\"window\":1,\"paused\":0,\"step_count\":0,\"run_to\":0,\"client_connected\":0,\"fn_entry_total\":0,"
          "\"recent_func_min\":\"0x00000000\",\"recent_func_max\":\"0x00000000\",\"recent_total\":0,\"hist\":[],"
          "\"i_stat\":" + hex8(i_stat) + ",\"i_mask\":" + hex8(i_mask) + ",\"frame_count\":" + n(s_frame_count) +
              ",\"sio_byte_seq\":" + n(sio_get_seq()) + ",\"pczero_count\":" + n(g_pczero_count) +
              ",\"current_func\":" + hex8(g_debug_current_func_addr));
    c.add("freeze_check window capped", "{\"cmd\":\"freeze_check\",\"id\":1,\"window\":1000000}", "\"window\":65536");
    c.add("freeze_check default window", "{\"cmd\":\"freeze_check\",\"id\":1}", "\"window\":256");
    {
        const uint64_t t = g_d44_seq;
        // The reply is expected to begin 32 records back: a total of 40 starts at sequence 8, and
        // a total of 20 starts at 0.
        const uint64_t first = t > 32 ? t - 32 : 0;
        std::string extra = "\"types\":{\"entries\":\"array\"}";
        // With no records there is no first entry to compare, so only the type of the list is
        // checked. The sp_ring and disp_ring rows below do the same.
        if (t > 0) extra += ",\"first\":{\"entries\":{\"seq\":" + n(g_d44_ring[first % PSX_D44_RING_SIZE].seq) + "}}";
        c.add("d44_ring", "{\"cmd\":\"d44_ring\",\"id\":2}", "\"total\":" + n(t), extra);
    }
    {
        const uint64_t t = g_irqctx_seq;
        // No frame gets near two billion, so the filter drops every record while total still
        // reports the unfiltered count.
        c.add("irqctx_ring past every frame", "{\"cmd\":\"irqctx_ring\",\"id\":3,\"count\":10,\"frame_lo\":2000000000}",
              "\"total\":" + n(t) + ",\"entries\":[],\"emitted\":0");
        if (t >= 2) {
            // Of the newest two records, number t - 2 is the older and must come first. Running
            // numbers map to slots by the remainder, here and in the other rings.
            const PsxIrqCtxRecord& e = g_irqctx_ring[(t - 2) % PSX_IRQCTX_RING_SIZE];
            c.add("irqctx_ring newest two, oldest first", "{\"cmd\":\"irqctx_ring\",\"id\":3,\"count\":2}",
                  "\"total\":" + n(t) + ",\"emitted\":2",
                  "\"first\":{\"entries\":{\"seq\":" + n(e.seq) + ",\"cycle\":" + n(e.cycle) + ",\"frame\":" + n(e.frame) +
                      ",\"sr\":" + hex8(e.sr) + ",\"take_pc\":" + hex8(e.resume_candidate) + "}}");
        }
    }
    {
        const uint64_t t = g_spdom_seq;
        std::string extra = "\"types\":{\"entries\":\"array\"}";
        if (t > 0) {
            const FntraceSpdomRecord& e = g_spdom_ring[(t - 1) % FNTRACE_SPDOM_SIZE];
            extra += ",\"first\":{\"entries\":{\"seq\":" + n(e.seq) + ",\"new_sp\":" + hex8(e.new_sp) + "}}";
        }
        c.add("sp_ring newest", "{\"cmd\":\"sp_ring\",\"id\":4,\"count\":1}", "\"total\":" + n(t), extra);
    }
    {
        const uint64_t t = g_disp_tail_seq;
        // 500 entries are asked for but at most 128 are sent. With a total of 300 the first one is
        // number 172; with a total of 50 it is number 0.
        const uint64_t k = t < 128 ? t : 128;
        std::string extra = "\"types\":{\"entries\":\"array\"}";
        if (k > 0)
            extra += ",\"first\":{\"entries\":{\"seq\":" + n(t - k) + ",\"target\":" +
                     hex8(g_disp_tail[(t - k) % FNTRACE_TAIL_SIZE].pc) + "}}";
        c.add("disp_ring of 500 sends at most 128", "{\"cmd\":\"disp_ring\",\"id\":5,\"count\":500}", "\"total\":" + n(t), extra);
    }
}

void watch_cases(Cases& c)
{
    // Addresses are read as hex even without the 0x, and the physical form drops the segment bits:
    // 0x80010000 becomes 0x00010000. Without an end address there is no region.
    c.add("cyc_watch text without prefix", "{\"cmd\":\"cyc_watch\",\"id\":6,\"pc\":\"80010000\"}",
          "\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":\"0x00000000\",\"end_phys\":\"0x00000000\","
          "\"region\":0,\"max_hits\":16");
    // The hit limit is kept between 1 and 1024: 5000 is cut to 1024, and the 0 in the next row is
    // raised to 1.
    c.add("cyc_watch n capped", "{\"cmd\":\"cyc_watch\",\"id\":6,\"pc\":\"0x80010000\",\"n\":5000}", "\"max_hits\":1024");
    c.add("cyc_watch n 0 is 1", "{\"cmd\":\"cyc_watch\",\"id\":6,\"pc\":\"0x80010000\",\"n\":0}", "\"max_hits\":1");
    c.err("cyc_watch needs pc", "{\"cmd\":\"cyc_watch\",\"id\":6,\"n\":3}", 6, "cyc_watch requires pc");
    // This must stay the last cyc_watch request of the session. Session 2 dispatches at this
    // anchor and this end, and expects the limit of 3 set here.
    c.add("cyc_watch region", "{\"cmd\":\"cyc_watch\",\"id\":6,\"pc\":\"0x80011000\",\"end\":\"0x80011100\",\"n\":3}",
          "\"region\":1,\"end_phys\":\"0x00011100\",\"max_hits\":3");
    // The sample limit is capped at 64 even though 100 was asked for, and an unknown preset number
    // is still echoed as it was sent.
    c.add("pc_probe_arm zr_intro 7 is the general preset", "{\"cmd\":\"pc_probe_arm\",\"id\":7,\"zr_intro\":7,\"n\":100}",
          "\"armed\":1,\"n_pcs\":9,\"sample_max\":64,\"zr_intro\":7");
    c.add("pc_probe_arm preset then pcs", "{\"cmd\":\"pc_probe_arm\",\"id\":7,\"zr_intro\":2,\"pcs\":\"0x80012340,0x44580\"}",
          "\"n_pcs\":9,\"sample_max\":32",
          "\"lines\":1");
    c.add("pc_probe_dump", "{\"cmd\":\"pc_probe_dump\",\"id\":7}", "\"armed\":1,\"n_pcs\":9,\"samples_n\":0,\"samples\":[]",
          "\"lines\":11,\"first\":{\"slots\":{\"pc\":\"0x00044580\",\"count\":0}}");
    c.err("pc_probe_arm with nothing", "{\"cmd\":\"pc_probe_arm\",\"id\":7}", 7,
          "pc_probe_arm needs pcs=... and/or zr_intro=1..5");
    // A refused arm request is not without effect: the probe armed two rows earlier is gone, with
    // no slots left.
    c.add("pc_probe_dump after the refusal", "{\"cmd\":\"pc_probe_dump\",\"id\":7}", "\"armed\":0,\"n_pcs\":0,\"slots\":[]");
    // Stays armed for session 2, whose dispatch at 0x80011000 falls into it. The two refused
    // requests that follow must leave it as it is, which the dirty_break_state row confirms.
    c.add("dirty_break_range", "{\"cmd\":\"dirty_break_range\",\"id\":8,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\"}",
          "\"active\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\"");
    c.err("dirty_break_range empty", "{\"cmd\":\"dirty_break_range\",\"id\":8,\"lo\":\"0x80010000\",\"hi\":\"0x80010000\"}", 8,
          "invalid range");
    c.err("dirty_break_range without hi", "{\"cmd\":\"dirty_break_range\",\"id\":8,\"lo\":\"0x80010000\"}", 8, "missing hi");
    c.add("dirty_break_state keeps the range", "{\"cmd\":\"dirty_break_state\",\"id\":8}",
          "\"active\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"hits\":0,\"paused\":false");
}

void device_cases(Cases& c)
{
    // Two ranges exist from the start in slots 0 and 1, so the first one armed here lands in slot
    // 2.
    c.add("rtrace_ranges after start", "{\"cmd\":\"rtrace_ranges\",\"id\":9}",
          "\"count\":2,\"ranges\":[{\"slot\":0,\"lo\":\"0x1F801800\",\"hi\":\"0x1F801804\"},"
          "{\"slot\":1,\"lo\":\"0x1F801070\",\"hi\":\"0x1F801078\"}]",
          "\"lines\":5");
    // The segment bits are stripped, so an address in the uncached mirror, 0xBF801100, is stored
    // as 0x1F801100.
    c.add("rtrace_arm masks", "{\"cmd\":\"rtrace_arm\",\"id\":9,\"lo\":\"0xBF801100\",\"hi\":\"0xBF801130\"}",
          "\"slot\":2,\"lo\":\"0x1F801100\",\"hi\":\"0x1F801130\"");
    // Fills slots 3 to 7. The same range may be armed repeatedly and takes a new slot each time,
    // so the next request finds all eight in use.
    for (int k = 3; k < 8; ++k)
        c.add("rtrace_arm slot " + i(k), "{\"cmd\":\"rtrace_arm\",\"id\":9,\"lo\":\"0x1000\",\"hi\":\"0x2000\"}", "\"slot\":" + i(k));
    c.err("rtrace_arm full", "{\"cmd\":\"rtrace_arm\",\"id\":9,\"lo\":\"0x1000\",\"hi\":\"0x2000\"}", 9, "max ranges reached");
    c.add("rtrace_stats", "{\"cmd\":\"rtrace_stats\",\"id\":9}", "\"total\":0,\"capacity\":262144,\"ranges\":8");
    c.add("mmio_dump count 0", "{\"cmd\":\"mmio_dump\",\"id\":9,\"count\":0,\"addr\":\"0x1F801070\"}",
          "\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0");
    c.add("gp1_dump", "{\"cmd\":\"gp1_dump\",\"id\":9}", "\"total\":0,\"entries\":[]");
    c.add("capture_freeze 0", "{\"cmd\":\"capture_freeze\",\"id\":9,\"frame\":0}",
          "\"freeze_frame\":0,\"cur_frame\":" + n(s_frame_count) + ",\"frozen\":0");
    c.add("capture_freeze at this frame", "{\"cmd\":\"capture_freeze\",\"id\":9,\"frame\":" + n(s_frame_count) + "}",
          "\"frozen\":1");
    // A negative frame changes nothing: the reply still names the frame set by the row before.
    c.add("capture_freeze -5 keeps", "{\"cmd\":\"capture_freeze\",\"id\":9,\"frame\":-5}", "\"freeze_frame\":" + n(s_frame_count));

    MdecDebugState m{};
    mdec_debug_get_state(&m);
    c.add("mdec_state", "{\"cmd\":\"mdec_state\",\"id\":10}",
          "\"command\":" + hex8(m.command) + ",\"expected_halfwords\":" + n(m.expected) + ",\"output_size\":" +
              n(m.output_length) + ",\"dma_in_words\":" + n(m.dma_in_words) + ",\"trace_total\":0");
    c.add("mdec_trace empty", "{\"cmd\":\"mdec_trace\",\"id\":10,\"count\":100000}",
          "\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0");
    int on = 0;
    int32_t table = 0, movie = 0, hold = 0;
    const char* path = nullptr;
    debug_get_fmv_config(&on, &table, &movie, &hold, &path);
    // A null config path is expected as the text "(null)", not as a JSON null.
    c.add("fmv_state", "{\"cmd\":\"fmv_state\",\"id\":10}",
          "\"config_path\":" + js(path ? path : "(null)") + ",\"auto_skip_fmv\":" + i(on) + ",\"mdec_decode_count\":" +
              n(mdec_get_decode_count()) + ",\"cd_irq_delivered\":" + n(g_cdrom_deliver_count) + ",\"pad1\":" +
              hex4(sio_get_pad_buttons()));
}

void input_cases(Cases& c)
{
    c.err("set_input without buttons", "{\"cmd\":\"set_input\",\"id\":11}", 11, "missing buttons");
    // set_input reads bare letters as hex, so FFFE becomes 65534, whereas press refuses the same
    // text below. The axis value 300 is clamped to 255, and the three axes not sent rest at 128.
    c.add("set_input FFFE with lx 300", "{\"cmd\":\"set_input\",\"id\":11,\"buttons\":\"FFFE\",\"lx\":300}", "\"ok\":true");
    // override shows the new word at once, but pad still holds the value read before the client
    // started: the override reaches the pad only through the per-frame sampling, which does not
    // run during a session.
    c.add("pad_status shows the override", "{\"cmd\":\"pad_status\",\"id\":11}",
          "\"override\":65534,\"override_frames\":0,\"override_axes\":[255,128,128,128],\"override_axes_valid\":true,"
          "\"pad\":" + hex4(sio_get_pad_buttons_slot(0)),
          "\"lines\":2,\"types\":{\"slot0\":\"object\",\"slot1\":\"object\"}");
    c.err("press of letters", "{\"cmd\":\"press\",\"id\":11,\"buttons\":\"FFFE\"}", 11, "missing buttons");
    // The value is stored unchecked: 70000 does not fit in 16 bits and yet comes back in full. A
    // press also drops the axes that set_input had set.
    c.add("press above 16 bits is kept", "{\"cmd\":\"press\",\"id\":11,\"buttons\":70000,\"frames\":0}", "\"ok\":true");
    c.add("pad_status", "{\"cmd\":\"pad_status\",\"id\":11}", "\"override\":70000,\"override_frames\":0,\"override_axes_valid\":false");
    c.add("clear_input", "{\"cmd\":\"clear_input\",\"id\":11}", "\"ok\":true");
    // -1 is the "no override" value, which no 16-bit pad word can equal.
    c.add("pad_status cleared", "{\"cmd\":\"pad_status\",\"id\":11}",
          "\"override\":-1,\"override_axes\":[128,128,128,128],\"override_axes_valid\":false");
    c.err("input_route_start empty", "{\"cmd\":\"input_route_start\",\"id\":12}", 12, "input route is empty");
    // Both bounds are tested right at the edge: 0 frames is refused, and 65536 is the first value
    // that needs a seventeenth bit.
    c.err("input_route_append frames 0", "{\"cmd\":\"input_route_append\",\"id\":12,\"frames\":0,\"buttons\":1}", 12,
          "frames must be positive");
    c.err("input_route_append 17 bits", "{\"cmd\":\"input_route_append\",\"id\":12,\"frames\":1,\"buttons\":65536}", 12,
          "buttons must be a 16-bit pad word");
    // The press the demo sees: cross held for a while (the front end's sampling asks once a frame).
    c.add("press cross", "{\"cmd\":\"press\",\"id\":13,\"buttons\":\"0xBFFF\",\"frames\":" + n(kPressFrames) + "}",
          "\"ok\":true");
}

void state_cases(Cases& c)
{
    // op is compared with its case, so "Save" is refused. A slot of -1 counts as absent and is
    // reported ahead of the missing op.
    c.err("savestate Save", "{\"cmd\":\"savestate\",\"id\":14,\"slot\":0,\"op\":\"Save\"}", 14, "op must be save|load");
    c.err("savestate slot -1 without op", "{\"cmd\":\"savestate\",\"id\":14,\"slot\":-1}", 14, "missing slot");
    c.err("savestate without op", "{\"cmd\":\"savestate\",\"id\":14,\"slot\":1}", 14, "missing op");
    c.err("savestate slot 12", "{\"cmd\":\"savestate\",\"id\":14,\"slot\":12,\"op\":\"save\"}", 14,
          "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
    // Any positive value reads back as 1. In the next two rows -1 counts as absent, so "on"
    // decides if it is present, and without it the request is refused. Turbo ends up off.
    c.add("turbo enabled 5", "{\"cmd\":\"turbo\",\"id\":15,\"enabled\":5}", "\"enabled\":1");
    c.add("turbo falls back to on", "{\"cmd\":\"turbo\",\"id\":15,\"enabled\":-1,\"on\":0}", "\"enabled\":0");
    c.err("turbo without a value", "{\"cmd\":\"turbo\",\"id\":15,\"enabled\":-1}", 15, "missing enabled");
    c.add("turbo_state", "{\"cmd\":\"turbo_state\",\"id\":15}", "\"enabled\":0");
    // The removed commands must still answer, with a text that points to the ring buffers, instead
    // of being treated as unknown.
    c.err("pause", "{\"cmd\":\"pause\",\"id\":15,\"frames\":3}", 15,
          "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
          "synthesizing a snapshot");
    c.err("continue", "{\"cmd\":\"continue\",\"id\":15}", 15, "continue is removed (pause is removed; nothing to resume)");
    c.err("step", "{\"cmd\":\"step\",\"id\":15}", 15,
          "step is removed; query a ring buffer over the window of interest instead of advancing N frames synchronously");
    c.err("run_to_frame", "{\"cmd\":\"run_to_frame\",\"id\":15,\"frame\":9}", 15,
          "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead");
}

void history_cases(Cases& c)
{
    const uint64_t count = debug_server_history_count();
    const dbgsrv::FrameHistoryEntry* h = dbgsrv::frame_history();
    // Frames are numbered from 0, so the newest is count - 1; with nothing recorded, newest is 0
    // as well.
    c.add("history", "{\"cmd\":\"history\",\"id\":17}",
          "\"count\":" + n(count) + ",\"oldest\":0,\"newest\":" + n(count ? count - 1 : 0));
    c.err("get_frame missing", "{\"cmd\":\"get_frame\",\"id\":17}", 17, "missing frame");
    c.err("get_frame past the end", "{\"cmd\":\"get_frame\",\"id\":17,\"frame\":" + n(count) + "}", 17, "frame not in buffer");
    // Both ends are included: 10 to 210 is 201 frames and one too many, while 10 to 209 is exactly
    // the 200 allowed.
    c.err("frame_range too long", "{\"cmd\":\"frame_range\",\"id\":17,\"start\":10,\"end\":210}", 17,
          "max 200 frames per request");
    c.add("frame_range 200 frames", "{\"cmd\":\"frame_range\",\"id\":17,\"start\":10,\"end\":209}", "\"ok\":true",
          "\"types\":{\"frames\":\"array\"}");
    c.add("first_failure", "{\"cmd\":\"first_failure\",\"id\":17}", "\"frame\":-1,\"message\":\"no failures found\"");
    // The newest held record, and a frame whose slot holds another number.
    for (uint64_t f = count; f-- > 0 && h;) {
        // The loop tests f before lowering it, so the body starts at count - 1 and still reaches
        // 0. A slot is shared by all frames with the same remainder, so it counts only if it was
        // written and carries the very number looked for.
        const dbgsrv::FrameHistoryEntry& e = h[f % dbgsrv::kHistoryFrames];
        if (!e.written || e.frame != static_cast<uint32_t>(f)) continue;
        std::string gpr;
        for (int k = 0; k < 32; ++k) gpr += (k ? "," : "") + hex8(e.gpr[k]);
        // The display fields are compared as signed 16-bit values: a stored 0xFFFF must be
        // reported as -1.
        c.add("get_frame newest held", "{\"cmd\":\"get_frame\",\"id\":17,\"frame\":" + n(f) + "}",
              "\"frame\":" + n(f) + ",\"cop0_sr\":" + hex8(e.sr) + ",\"i_stat\":" + hex8(e.i_stat) + ",\"pad_buttons\":" +
                  hex4(e.pad) + ",\"display\":{\"x\":" + i(static_cast<int16_t>(e.disp_x)) + ",\"y\":" +
                  i(static_cast<int16_t>(e.disp_y)) + ",\"w\":" + i(static_cast<int16_t>(e.disp_w)) + ",\"h\":" +
                  i(static_cast<int16_t>(e.disp_h)) + ",\"disabled\":" + i(e.disp_off) + "},\"last_func\":" +
                  js(e.last_fn) + ",\"gpr\":[" + gpr + "]");
        // Asks for one frame more than is held. The search came down from the newest, so f + 1 has
        // no record and must appear as null rather than be left out.
        c.add("frame_timeseries of it", "{\"cmd\":\"frame_timeseries\",\"id\":17,\"start\":" + n(f) + ",\"end\":" + n(f + 1) + "}",
              "\"ts\":[{\"f\":" + n(f) + ",\"v\":" + i(e.verify) + ",\"sr\":" + hex8(e.sr) + ",\"ist\":" + hex8(e.i_stat) +
                  ",\"imk\":" + hex8(e.i_mask) + ",\"pad\":" + hex4(e.pad) + ",\"dc\":" + n(e.dispatch_count) + "},null]");
        break;
    }
    c.err("set_snapshot slot 4", "{\"cmd\":\"set_snapshot\",\"id\":18,\"slot\":4,\"addr\":\"0x80010000\"}", 18,
          "invalid slot (0-3)");
    // Slot 1 stays armed on purpose: each frame recorded from now on carries a copy of RAM from
    // 0x80010000, which session 2 reads back.
    c.add("set_snapshot", "{\"cmd\":\"set_snapshot\",\"id\":18,\"slot\":1,\"addr\":\"0x80010000\"}",
          "\"slot\":1,\"addr\":\"0x80010000\"");
    // Address 0 is accepted but leaves the slot inactive, so 0 serves as the off value.
    c.add("set_snapshot 0 is inactive", "{\"cmd\":\"set_snapshot\",\"id\":18,\"slot\":2,\"addr\":\"0\"}", "\"addr\":\"0x00000000\"");
    c.add("get_snapshots", "{\"cmd\":\"get_snapshots\",\"id\":18}",
          "\"snapshots\":[{\"slot\":0,\"addr\":\"0x00000000\",\"active\":0},{\"slot\":1,\"addr\":\"0x80010000\",\"active\":1},"
          "{\"slot\":2,\"addr\":\"0x00000000\",\"active\":0},{\"slot\":3,\"addr\":\"0x00000000\",\"active\":0}]");
}

void gpu_cases(Cases& c)
{
    std::string ops;
    // Only opcodes with a count above zero belong in the reply, each under a two-digit hex key:
    // opcode 0x02 seen five times gives "0x02":5.
    for (unsigned op = 0; op < 256; ++op)
        if (const uint32_t k = gpu_get_opcode_count(static_cast<uint8_t>(op))) {
            char b[32];
            std::snprintf(b, sizeof b, "%s\"0x%02X\":%u", ops.empty() ? "" : ",", op, k);
            ops += b;
        }
    c.add("gpu_opcodes", "{\"cmd\":\"gpu_opcodes\",\"id\":19}", "\"opcodes\":{" + ops + "}");
    uint32_t lo = 0, hi = 0;
    gpu_gp0_ring_frame_span(&lo, &hi);
    c.add("gpu_ring_stats", "{\"cmd\":\"gpu_ring_stats\",\"id\":19}",
          "\"total\":" + n(gpu_gp0_ring_total()) + ",\"capacity\":" + n(gpu_gp0_ring_capacity()) + ",\"max_words\":" +
              n(gpu_gp0_ring_max_words()) + ",\"oldest_frame\":" + n(lo) + ",\"newest_frame\":" + n(hi));
    // Static, so that 8192 records do not sit on the stack.
    static GpuGp0RingRecord rec[8192];
    const int k = gpu_gp0_ring_dump_frame(hi, rec, 8192);
    std::string extra = "\"types\":{\"entries\":\"array\"}";
    if (k > 0) {
        std::string w;
        // An entry lists at most twelve words, while its n member still gives the full word count:
        // a command of 16 words reports 16 and shows 12.
        for (unsigned j = 0; j < rec[0].word_count && j < 12; ++j) w += (j ? "," : "") + hex8(rec[0].words[j]);
        char op[8];
        std::snprintf(op, sizeof op, "0x%02X", rec[0].command);
        extra += ",\"first\":{\"entries\":{\"seq\":" + n(rec[0].seq) + ",\"op\":" + js(op) + ",\"n\":" + n(rec[0].word_count) +
                 ",\"w\":[" + w + "]}}";
    }
    c.add("gpu_frame_dump newest frame", "{\"cmd\":\"gpu_frame_dump\",\"id\":19,\"frame\":" + n(hi) + "}",
          "\"frame\":" + n(hi) + ",\"count\":" + i(k), extra);
    // A frame number the run never reaches is a valid question with an empty answer, unlike a
    // missing number, which is refused.
    c.add("gpu_frame_dump of a frame without commands", "{\"cmd\":\"gpu_frame_dump\",\"id\":19,\"frame\":4000000}",
          "\"count\":0,\"entries\":[]");
    c.err("gpu_frame_dump missing", "{\"cmd\":\"gpu_frame_dump\",\"id\":19}", 19, "missing frame");
    c.add("a0_history", "{\"cmd\":\"a0_history\",\"id\":19}", "\"count\":" + i(gpu_get_a0_count()), "\"types\":{\"uploads\":\"array\"}");
    c.add("c0_history", "{\"cmd\":\"c0_history\",\"id\":19}", "\"count\":" + i(gpu_get_c0_count()), "\"types\":{\"reads\":\"array\"}");
    std::string ctrl, data;
    for (int j = 0; j < 32; ++j) {
        ctrl += (j ? "," : "") + hex8(debug_cpu_ptr->cop2_ctrl[j]);
        data += (j ? "," : "") + hex8(debug_cpu_ptr->cop2_data[j]);
    }
    c.add("gte_state", "{\"cmd\":\"gte_state\",\"id\":20}",
          "\"gte_exec\":" + n(gte_get_exec_count()) + ",\"gte_ctrl\":[" + ctrl + "],\"gte_data\":[" + data + "]");
    c.add("gte_ring_dump", "{\"cmd\":\"gte_ring_dump\",\"id\":20,\"count\":1000,\"newest\":\"no\"}",
          "\"total\":" + n(gte_rtp_ring_total()) + ",\"emitted\":0,\"entries\":[]");
    c.add("gte_intpl_dump", "{\"cmd\":\"gte_intpl_dump\",\"id\":20,\"offset\":-3}", "\"emitted\":0,\"offset\":0,\"entries\":[]");
    c.add("gte_frame_stats", "{\"cmd\":\"gte_frame_stats\",\"id\":20}", "\"emitted\":0,\"frames\":[]");
    c.add("gte_latch_dump", "{\"cmd\":\"gte_latch_dump\",\"id\":20}", "\"latch_total\":0,\"emitted\":0,\"entries\":[]");
    c.add("dispatch_stats", "{\"cmd\":\"dispatch_stats\",\"id\":20}",
          "\"static_hits\":" + n(g_dispatch_static_hits) + ",\"miss_total\":" + n(psx_unknown_dispatch_total()) +
              ",\"miss_unique\":" + n(psx_unknown_dispatch_unique_count()));
    c.add("dispatch_check", "{\"cmd\":\"dispatch_check\",\"id\":20,\"addr\":\"0x80010000\"}",
          "\"addr\":\"0x80010000\",\"found\":false,\"total\":0", "\"lines\":2");
    c.add("dispatch_tail", "{\"cmd\":\"dispatch_tail\",\"id\":20,\"count\":\"9\"}", "\"total\":0,\"count\":0,\"addrs\":[]",
          "\"lines\":3");
}

void trace_and_overlay_cases(Cases& c)
{
    c.add("card_mgr_trace", "{\"cmd\":\"card_mgr_trace\",\"id\":21,\"count\":5}", "\"total\":0,\"oldest\":0,\"entries\":[]",
          "\"absent\":[\"emitted\"]");
    // Leaving out lo keeps its current value, which is therefore read from the server itself. The
    // rows after it show that fn_disable switches the trace off but leaves the bounds in place.
    c.add("fn_filter only hi", "{\"cmd\":\"fn_filter\",\"id\":21,\"hi\":\"0x80100000\"}",
          "\"lo\":" + hex8(dbgsrv::s_fn_trace_filter_lo) + ",\"hi\":\"0x80100000\",\"active\":1", "\"lines\":2");
    c.add("fn_disable", "{\"cmd\":\"fn_disable\",\"id\":21}", "\"active\":0");
    c.add("fn_stats", "{\"cmd\":\"fn_stats\",\"id\":21}",
          "\"filter_hi\":\"0x80100000\",\"active\":0,\"entry_capacity\":262144,\"entry_total\":0");
    c.add("fn_entry_dump", "{\"cmd\":\"fn_entry_dump\",\"id\":21,\"seq_lo\":500}",
          "\"total\":0,\"oldest\":0,\"seq_lo\":500,\"seq_hi\":0,\"entries\":[],\"emitted\":0");
    c.add("fn_entry_tail", "{\"cmd\":\"fn_entry_tail\",\"id\":21}", "\"total\":0,\"entries\":[],\"emitted\":0");

    c.add("overlay_irq_suppress_on", "{\"cmd\":\"overlay_irq_suppress_on\",\"id\":22}", "\"irq_suppress\":1");
    c.add("overlay_irq_suppress_off", "{\"cmd\":\"overlay_irq_suppress_off\",\"id\":22}", "\"irq_suppress\":0,\"was_suppressed\":0");
    // A rate limit below 1 is raised to 1.
    c.add("overlay_irq_ratelimit -4", "{\"cmd\":\"overlay_irq_ratelimit\",\"id\":22,\"n\":-4}", "\"ratelimit\":1");
    c.add("overlay_irq_suppress_off again", "{\"cmd\":\"overlay_irq_suppress_off\",\"id\":22}", "\"irq_suppress\":0");
    // The mode is matched with its case: "Conservative" is not recognised and selects normal, and
    // only a missing mode is an error.
    c.add("event granularity capital", "{\"cmd\":\"overlay_native_event_granularity\",\"id\":22,\"mode\":\"Conservative\"}",
          "\"event_granularity\":\"normal\"");
    c.err("event granularity missing", "{\"cmd\":\"overlay_native_event_granularity\",\"id\":22}", 22,
          "missing mode (conservative|normal)");
    // clear is applied before addr, so the count is 1 whatever was blocked before. Adding the
    // address again must not create a second entry, and the final clear leaves nothing blocked for
    // the rest of the run.
    c.add("overlay_native_block add", "{\"cmd\":\"overlay_native_block\",\"id\":22,\"clear\":1,\"addr\":\"0x80100000\"}",
          "\"count\":1,\"hits\":0,\"blocked\":[\"0x00100000\"]");
    c.add("overlay_native_block add again", "{\"cmd\":\"overlay_native_block\",\"id\":22,\"addr\":\"0x80100000\"}", "\"count\":1");
    c.add("overlay_native_block clear", "{\"cmd\":\"overlay_native_block\",\"id\":22,\"clear\":1}", "\"count\":0,\"blocked\":[]");
    c.add("overlay_cps_probe restart", "{\"cmd\":\"overlay_cps_probe\",\"id\":22,\"addr\":\"0x80012000\"}",
          "\"probe_pc\":\"0x00012000\",\"count\":0,\"chosen_addr\":\"0x00000000\",\"ci\":-2,\"chosen_nranges\":-1,"
          "\"crc_matched\":-1,\"outcome\":-1,\"cands_in_range\":0");
    // The pair has to end with "on", because the machine keeps running in the state that the table
    // leaves.
    c.add("overlay_native_off", "{\"cmd\":\"overlay_native_off\",\"id\":22}", "\"native_exec\":0");
    c.add("overlay_native_on", "{\"cmd\":\"overlay_native_on\",\"id\":22}", "\"native_exec\":1");
    c.add("overlay_diff_off", "{\"cmd\":\"overlay_diff_off\",\"id\":22}", "\"diff_mode\":0");
    c.add("overlay_loader_status", "{\"cmd\":\"overlay_loader_status\",\"id\":22}",
          "\"gen_fastpath\":" + n(overlay_loader_gen_fastpath()) + ",\"range_links\":" + i(overlay_loader_range_link_count()) +
              ",\"pair_aliases\":" + n(overlay_loader_pair_aliases()),
          "\"types\":{\"cache_dir\":\"string\",\"last_msg\":\"string\"}");
    c.add("overlay_capture_dump", "{\"cmd\":\"overlay_capture_dump\",\"id\":22}", "\"ok\":true",
          "\"types\":{\"capture_entries\":\"number\"}");
    c.add("overlay_fp_dump", "{\"cmd\":\"overlay_fp_dump\",\"id\":22,\"path\":\"fp.json\"}", "\"file\":\"fp.json\"",
          "\"types\":{\"entries\":\"number\"}");
    c.err("overlay_fp_dump refused path", "{\"cmd\":\"overlay_fp_dump\",\"id\":22,\"path\":\"../fp.json\"}", 22,
          "refused path (absolute, \"..\", backslash or control character)");

    // Code-dirty pages from 0x10000 on (the demo's program is written at run time).
    int runs = 0;
    bool prev = false;
    // Counts runs of neighbouring dirty pages, since each run makes one region. Bit p % 32 of word
    // p / 32 is page p; page 0x10 starts at 0x10000 with 4 KiB pages, and 512 pages make up the 2
    // MiB of RAM. Dirty pages 0x10, 0x11 and 0x14 give two regions.
    for (uint32_t p = 0x10; p < 512; ++p) {
        const bool d = (dirty_ram_get_bitmap_word(p / 32) >> (p % 32)) & 1u;
        if (d && !prev) ++runs;
        prev = d;
    }
    c.raw("{\"kind\":\"overlay_dump\",\"name\":\"overlay_dump\",\"dir\":\"pages\",\"regions\":" + i(runs) +
          ",\"send\":" + js("{\"cmd\":\"overlay_dump\",\"id\":23,\"lo\":\"0x10000\",\"dir\":\"pages\"}") +
          ",\"expect\":{\"id\":23,\"ok\":true},\"lines\":2}");
    c.err("overlay_dump refused dir", "{\"cmd\":\"overlay_dump\",\"id\":23,\"dir\":\"/tmp\"}", 23,
          "refused path (absolute, \"..\", backslash or control character)");

    const uint32_t total = cd_dma_log_get_total();
    int sixteen = 0;
    // Looks at the newest 256 entries: with a total of 300 the scan starts at 44, with fewer than
    // 257 at 0.
    for (uint32_t k = total > 256 ? total - 256 : 0; k < total; ++k) {
        int32_t lba;
        uint32_t d, s;
        cd_dma_log_get_entry(k, &lba, &d, &s);
        sixteen += lba == 16;
    }
    // If sector 16 is in that stretch, each returned entry must be for it. Without one, an empty
    // list would be correct, so just the type is checked.
    c.add("cd_read_log", "{\"cmd\":\"cd_read_log\",\"id\":24,\"lba_lo\":16,\"lba_hi\":16}", "\"total\":" + n(total),
          sixteen ? "\"all\":{\"entries\":{\"lba\":16}}" : "\"types\":{\"entries\":\"array\"}");
    c.add("cd_read_log max_entries 0", "{\"cmd\":\"cd_read_log\",\"id\":24,\"max_entries\":0}", "\"entries\":[]");
    c.add("event_ring_dump", "{\"cmd\":\"event_ring_dump\",\"id\":24,\"path\":\"events.json\"}", "\"file\":\"events.json\"",
          "\"types\":{\"entries\":\"number\"}");
    c.err("event_ring_dump refused", "{\"cmd\":\"event_ring_dump\",\"id\":24,\"path\":\"a/../../e.json\"}", 24,
          "refused path (absolute, \"..\", backslash or control character)");
    c.add("event_ring_tail", "{\"cmd\":\"event_ring_tail\",\"id\":24,\"n\":2}", "\"ok\":true", "\"types\":{\"ring\":\"object\"}");
    // All uses of the current rate are evaluated while the table is built, before any request
    // changes it. So the third row sends the original value back after 10000 was cut to 4096.
    c.add("cdrom_instant_rate 0 keeps", "{\"cmd\":\"cdrom_instant_rate\",\"id\":24,\"n\":0}",
          "\"instant_max_per_frame\":" + i(cdrom_get_instant_rate()));
    c.add("cdrom_instant_rate 10000", "{\"cmd\":\"cdrom_instant_rate\",\"id\":24,\"n\":10000}", "\"instant_max_per_frame\":4096");
    c.add("cdrom_instant_rate back", "{\"cmd\":\"cdrom_instant_rate\",\"id\":24,\"n\":" + i(cdrom_get_instant_rate()) + "}",
          "\"instant_max_per_frame\":" + i(cdrom_get_instant_rate()));
    c.add("cd_overwrite", "{\"cmd\":\"cd_overwrite\",\"id\":24}",
          "\"overwrites\":" + n(g_cd_overwrite_count) + ",\"first\":{\"prev_int\":" + n(g_cd_overwrite_first_prev) +
              ",\"new_int\":" + n(g_cd_overwrite_first_new) + ",\"frame\":" + n(g_cd_overwrite_first_frame) + "}");
    c.add("cdrom_bursts", "{\"cmd\":\"cdrom_bursts\",\"id\":24,\"count\":500}",
          "\"total\":" + n(cdrom_get_burst_total()), "\"types\":{\"bursts\":\"array\"}");
    c.add("cdrom_timing reset 2", "{\"cmd\":\"cdrom_timing\",\"id\":24,\"reset\":2}", "\"ok\":true");
    // 2 is neither off nor on, so the request only reports the current setting.
    c.add("turbo_loads 2 keeps", "{\"cmd\":\"turbo_loads\",\"id\":25,\"n\":2}",
          "\"enabled\":" + i(g_turbo_loads_enabled) + ",\"load_active\":" + i(cdrom_load_in_progress()) + ",\"game_started\":" +
              i(fntrace_is_game_started()));
    c.add("turbo_audio_sink", "{\"cmd\":\"turbo_audio_sink\",\"id\":25,\"n\":-1}",
          "\"enabled\":" + i(g_turbo_audio_sink_enabled) + ",\"active\":" + i(g_turbo_audio_sink_active));
    c.add("load_transitions count 0", "{\"cmd\":\"load_transitions\",\"id\":25,\"count\":0}",
          "\"total\":" + n(load_transition_total()), "\"types\":{\"edges\":\"array\"}");
    c.add("autocompile_status", "{\"cmd\":\"autocompile_status\",\"id\":25}", "\"ok\":true",
          "\"types\":{\"compile\":\"object\",\"autocapture\":\"object\"}");
    const CodeProvider* p = code_provider_active();
    // No active provider, or one without a name, is expected as an empty backend name.
    c.add("autocompile_run", "{\"cmd\":\"autocompile_run\",\"id\":25}",
          std::string("\"backend\":") + js(p && p->name ? p->name : ""), "\"types\":{\"started\":\"number\"}");
}

void insn_cases(Cases& c)
{
    c.add("insn_freeze masks", "{\"cmd\":\"insn_freeze\",\"id\":27,\"addr\":\"0x80010000\"}",
          "\"freeze_addr\":\"0x00010000\",\"nth\":1", "\"lines\":2");
    c.add("insn_freeze_status", "{\"cmd\":\"insn_freeze_status\",\"id\":27}",
          "\"freeze_addr\":\"0x00010000\",\"nth\":1,\"count\":0,\"frozen\":0,\"insn_log_seq\":0");
    // With only hi given, lo is reported as 0.
    c.add("dirty_insn_gate only hi", "{\"cmd\":\"dirty_insn_gate\",\"id\":27,\"hi\":\"0x80020000\"}",
          "\"gate_lo\":\"0x00000000\",\"gate_hi\":\"0x80020000\"");
    c.add("insn_freeze_target", "{\"cmd\":\"insn_freeze_target\",\"id\":27,\"target\":\"0x80031000\"}",
          "\"freeze_on_target\":\"0x80031000\"");
    std::string zero_regs;
    const char* names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                             "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    // The names are in register-number order. No snapshot has been taken yet, so all 32 registers
    // must read as zero.
    for (int k = 0; k < 32; ++k) zero_regs += std::string(k ? "," : "") + "\"" + names[k] + "\":\"0x00000000\"";
    c.add("insn_freeze_snapshot before any", "{\"cmd\":\"insn_freeze_snapshot\",\"id\":27}",
          "\"valid\":0,\"target\":\"0x80031000\",\"regs\":{" + zero_regs + "}");
    c.add("s3_smear_watch with lo only", "{\"cmd\":\"s3_smear_watch\",\"id\":27,\"lo\":\"0x80010000\"}",
          "\"armed\":false,\"lo\":\"0x80010000\",\"hi\":\"0x00000000\",\"excl\":\"0x00000000\",\"valid\":0");
    // A window with hi at or below lo is accepted with a note that nothing is recorded. It is not
    // an error, so the row checks armed and note.
    c.add("callret_watch empty window", "{\"cmd\":\"callret_watch\",\"id\":27,\"lo\":\"0x80020000\",\"hi\":\"0x80010000\"}",
          "\"armed\":false,\"lo\":\"0x80020000\",\"hi\":\"0x80010000\",\"note\":\"empty window (hi <= lo) - NOT recording\"");
    // disarm set to false does not disarm anything; the request acts as a plain dump.
    c.add("callret_watch dump", "{\"cmd\":\"callret_watch\",\"id\":27,\"disarm\":false}", "\"armed\":false,\"total\":0,\"entries\":[]",
          "\"lines\":1");
    c.add("callret_watch arm", "{\"cmd\":\"callret_watch\",\"id\":27,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\"}",
          "\"armed\":true", "\"absent\":[\"note\"]");
    // Written with add instead of err because this refusal carries more than its text: it also
    // reports the window that is still armed from the row before.
    c.add("callret_watch lo without hi", "{\"cmd\":\"callret_watch\",\"id\":27,\"lo\":\"0x80030000\"}",
          "\"ok\":false,\"error\":\"lo without hi\",\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\"");
    c.add("callret_watch disarm 1", "{\"cmd\":\"callret_watch\",\"id\":27,\"disarm\":1}", "\"armed\":false,\"lo\":\"0x00000000\"",
          "\"absent\":[\"note\"]");
    c.add("callret_watch legacy lo 0", "{\"cmd\":\"callret_watch\",\"id\":27,\"lo\":0}",
          "\"armed\":false,\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"");
    c.add("ra_load_watch", "{\"cmd\":\"ra_load_watch\",\"id\":27,\"value\":\"0x80011234\"}",
          "\"watch\":\"0x80011234\",\"valid\":0,\"regs\":{" + zero_regs + "}");
    // One static buffer serves both dumps. Its first byte is cleared before each call, so a dump
    // that writes nothing is expected as null instead of as leftover text.
    static char text[262144];
    text[0] = 0;
    overlay_loader_dump_shadow(text, sizeof text);
    c.add("overlay_shadow_dump", "{\"cmd\":\"overlay_shadow_dump\",\"id\":28}", "\"ok\":true",
          "\"lines\":2,\"members\":" + js("{\"shadow\":" + std::string(text[0] ? text : "null") + "}"));
    text[0] = 0;
    overlay_loader_dump_candidates(text, 65536);
    c.add("overlay_candidates", "{\"cmd\":\"overlay_candidates\",\"id\":28}", "\"ok\":true",
          "\"members\":" + js("{\"candidates\":" + std::string(text[0] ? text : "null") + "}"));
    c.add("overlay_rescan", "{\"cmd\":\"overlay_rescan\",\"id\":28}", "\"id\":28,\"ok\":true");
}

// Builds one large table and hands it to a single client. Besides checking replies, it leaves
// things armed for session 2: the cycle watch, the dirty-break range, RAM snapshot slot 1 and the
// 40-frame cross press.
void session1()
{
    Cases c;
    freeze_and_ring_cases(c);
    watch_cases(c);
    device_cases(c);
    input_cases(c);
    state_cases(c);
    history_cases(c);
    gpu_cases(c);
    trace_and_overlay_cases(c);
    insn_cases(c);
    c.add("display_ring_stats", "{\"cmd\":\"display_ring_stats\",\"id\":26}", "\"capacity\":64", "\"types\":{\"valid\":\"number\"}");
    c.err("screenshot_file refused path", "{\"cmd\":\"screenshot_file\",\"id\":26,\"path\":\"../shot.png\"}", 26,
          "refused path (absolute, \"..\", backslash or control character)");
    // Not headless here: the shot is staged for the next presented frame (none comes in this run).
    c.add("present_shot", "{\"cmd\":\"present_shot\",\"id\":26,\"path\":\"p.png\"}",
          "\"path\":\"p.png\",\"staged\":true,\"seq\":" + i(present_shot_seq()));
    c.err("present_shot refused path", "{\"cmd\":\"present_shot\",\"id\":26,\"path\":\"/tmp/p.png\"}", 26,
          "refused path (absolute, \"..\", backslash or control character)");
    c.add("present_shot_seq unchanged", "{\"cmd\":\"present_shot_seq\",\"id\":26}", "\"seq\":" + i(present_shot_seq()));
    serve_client(c.write("session1.json"));
}

// ---- session 2: what the run did since ---------------------------------------------------

void session2()
{
    Cases c;
    // The dispatch hook: a dispatch inside the dirty-break range latches it once.
    CPUState fake{};
    // Registers 31, 4 and 29 are ra, a0 and sp, the three that the reply has to show. The values
    // are distinct, so swapped registers would be noticed.
    fake.gpr[31] = 0x80012345u;
    fake.gpr[4] = 4;
    fake.gpr[29] = 0x801FFF00u;
    // The range is left armed by session 1. This call latches the hit and switches the range off,
    // so the two calls below do not raise the count although their addresses lie inside it. No
    // guest cycle passes between the calls, which makes the measured region 0 cycles long.
    debug_server_dirty_break_maybe_pause(0x80011000u, &fake);  // also the cycle watch's anchor
    debug_server_dirty_break_maybe_pause(0x80011000u, &fake);  // the same cycle: not a second entry
    debug_server_dirty_break_maybe_pause(0x80011100u, &fake);  // region end
    c.add("dirty_break_state after one hit", "{\"cmd\":\"dirty_break_state\",\"id\":30}",
          "\"active\":false,\"hits\":1,\"target\":\"0x80011000\",\"ra\":\"0x80012345\",\"a0\":\"0x00000004\",\"sp\":\"0x801FFF00\","
          "\"frame\":" + n(s_frame_count));
    c.add("cyc_watch_dump", "{\"cmd\":\"cyc_watch_dump\",\"id\":30}",
          "\"armed\":1,\"hits\":1,\"max_hits\":3,\"entries\":[{\"hit_index\":0,\"pc\":\"0x00011100\",\"cycles\":0}]",
          "\"lines\":3");
    // Arming again resets the latched target but not the hit count. Bounds without a prefix are
    // read as hex.
    c.add("dirty_break_range again keeps hits", "{\"cmd\":\"dirty_break_range\",\"id\":30,\"lo\":\"1000\",\"hi\":\"2000\"}",
          "\"active\":true");
    c.add("dirty_break_state", "{\"cmd\":\"dirty_break_state\",\"id\":30}", "\"hits\":1,\"target\":\"0x00000000\"");
    c.add("cyc_watch_clear", "{\"cmd\":\"cyc_watch_clear\",\"id\":30}", "\"ok\":true");
    // Clearing empties the entries and disarms the watch, yet the limit of 3 stays.
    c.add("cyc_watch_dump after clear", "{\"cmd\":\"cyc_watch_dump\",\"id\":30}", "\"armed\":0,\"hits\":0,\"max_hits\":3,\"entries\":[]");

    // Frame history with the RAM snapshot taken since session 1.
    const uint64_t count = debug_server_history_count();
    const dbgsrv::FrameHistoryEntry* h = dbgsrv::frame_history();
    // on_vblank records the frame before it starts a session, so count - 1 is the present frame,
    // and its record contains the snapshot armed 50 frames ago.
    const uint64_t f = count - 1;
    const dbgsrv::FrameHistoryEntry& e = h[f % dbgsrv::kHistoryFrames];
    std::string hex;
    // 112 is 0x70, the distance from the snapshot's start at 0x80010000 to the address asked for.
    // 16 bytes from there end at 128 and are served; 17 would end at 129, and that request is
    // refused, so the read may not run past the copy.
    for (int k = 0; k < 16; ++k) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", e.snap[1][112 + k]);
        hex += b;
    }
    c.add("read_frame_ram 16 bytes at +112", "{\"cmd\":\"read_frame_ram\",\"id\":32,\"frame\":" + n(f) +
              ",\"addr\":\"0x80010070\",\"len\":16}",
          "\"frame\":" + n(f) + ",\"addr\":\"0x80010070\",\"len\":16,\"hex\":\"" + hex + "\"");
    c.err("read_frame_ram 17 bytes at +112", "{\"cmd\":\"read_frame_ram\",\"id\":32,\"frame\":" + n(f) +
              ",\"addr\":\"0x80010070\",\"len\":17}",
          32, "address not in any snapshot region for this frame");

    // Display ring: the newest frame's picture and VRAM copy.
    const dbgsrv::DisplaySlot* ring = dbgsrv::display_ring();
    // The ring may be absent, and then no rows about a particular frame are added.
    if (ring) {
        // A slot is reused by later frames, so it must be valid and carry the current number
        // before its size can be expected.
        const dbgsrv::DisplaySlot& s = ring[s_frame_count % dbgsrv::kDisplaySlots];
        if (s.valid && s.frame == static_cast<uint32_t>(s_frame_count)) {
            c.add("display_ring_get", "{\"cmd\":\"display_ring_get\",\"id\":33,\"frame\":" + n(s_frame_count) +
                      ",\"path\":\"ring.png\"}",
                  "\"frame\":" + n(s_frame_count) + ",\"path\":\"ring.png\",\"width\":" + n(s.width) + ",\"height\":" + n(s.height));
            // 524288 is 1024 times 512, one 16-bit word for each VRAM pixel.
            c.add("display_ring_aux", "{\"cmd\":\"display_ring_aux\",\"id\":33,\"frame\":" + n(s_frame_count) +
                      ",\"path\":\"ring.vram\"}",
                  "\"vram_words\":524288");
        }
        // The ring has 64 slots, so the frame 64 back shares its slot with the current one and has
        // been overwritten. Session 2 starts no earlier than frame 110, so the subtraction cannot
        // go below zero.
        c.err("display_ring_get of an old frame", "{\"cmd\":\"display_ring_get\",\"id\":33,\"frame\":" + n(s_frame_count - 64) +
                  ",\"path\":\"old.png\"}",
              33, "frame not in display ring");
    }
    c.err("display_ring_get without path", "{\"cmd\":\"display_ring_get\",\"id\":33,\"frame\":1}", 33, "missing path");

    // No input is injected now: the frames after the save see the same pad as those after the load.
    c.add("savestate save", "{\"cmd\":\"savestate\",\"id\":31,\"slot\":0,\"op\":\"save\"}", "\"op\":\"save\",\"slot\":0");
    c.add("savestate_status pending", "{\"cmd\":\"savestate_status\",\"id\":31}", "\"pending\":1,\"last_op\":\"save\"");
    serve_client(c.write("session2.json"));
    // From the next frame on, on_vblank waits for the request to finish and then collects the
    // checksums.
    s_save_pending = true;
}

// ---- session 3: the slot file was read back; load it ----------------------------------------

void session3()
{
    Cases c;
    // Ten frames have passed since the request, so the save must be finished and successful before
    // the same slot is loaded.
    c.add("savestate_status after the save", "{\"cmd\":\"savestate_status\",\"id\":35}",
          "\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":0");
    c.add("savestate load", "{\"cmd\":\"savestate\",\"id\":35,\"slot\":0,\"op\":\"load\"}", "\"op\":\"load\",\"slot\":0");
    serve_client(c.write("session3.json"));
    s_load_pending = true;
}

// ---- session 4: a route of two steps, played by the front end's sampling from the next frame on

std::string read_bytes(const std::string& p)
{
    // A file that cannot be opened gives an empty string; session 5 therefore also checks that the
    // kept contents are not empty.
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
std::string s_old_slot;
bool s_old_slot_kept = false;

void session4()
{
    Cases c;
    c.add("savestate_status after the load", "{\"cmd\":\"savestate_status\",\"id\":36}",
          "\"pending\":0,\"last_ok\":1,\"last_op\":\"load\",\"last_slot\":0");
    // A save into a slot whose file cannot be written: the request is taken, the save fails at
    // the safe point, and the old file stays.
    s_old_slot = read_bytes(slot_path(0));
    // A directory now occupies the name of the slot file plus ".tmp", which blocks the save. It
    // has to stay until the save has been tried, so session 5 removes it.
    std::filesystem::create_directory(slot_path(0) + ".tmp");
    c.add("savestate save into a blocked slot", "{\"cmd\":\"savestate\",\"id\":36,\"slot\":0,\"op\":\"save\"}",
          "\"op\":\"save\",\"slot\":0");
    // A route of two steps, played by the front end's sampling from the next frame on.
    c.add("input_route_clear", "{\"cmd\":\"input_route_clear\",\"id\":34}", "\"ok\":true");
    // 0xFFBF has bit 6 low, one pressed button, for three frames. The second step, 65535, has all
    // bits high, no button, for two.
    c.add("input_route_append 1", "{\"cmd\":\"input_route_append\",\"id\":34,\"frames\":3,\"buttons\":\"0xFFBF\"}", "\"steps\":1",
          "\"lines\":2");
    c.add("input_route_append 2", "{\"cmd\":\"input_route_append\",\"id\":34,\"frames\":2,\"buttons\":65535}", "\"steps\":2");
    c.add("input_route_start", "{\"cmd\":\"input_route_start\",\"id\":34}", "\"steps\":2,\"start_frame\":" + n(s_frame_count));
    c.err("input_route_append while playing", "{\"cmd\":\"input_route_append\",\"id\":34,\"frames\":1,\"buttons\":1}", 34,
          "input route is active");
    // No frame passes during the session, so the route still stands at its first step with all
    // three frames left.
    c.add("input_route_status", "{\"cmd\":\"input_route_status\",\"id\":34}",
          "\"active\":true,\"steps\":2,\"index\":0,\"remaining\":3");
    serve_client(c.write("session4.json"));
    // The recording line in on_vblank has already been passed for this frame, so the first word
    // recorded is the one played on the next frame.
    s_route_watch = true;
}

// ---- session 5: the route's end and a screenshot of a known picture -----------------------

// A picture of known colours in the displayed area: red, green and blue ramps in 5-bit steps.
uint16_t pattern(int x, int y) { return static_cast<uint16_t>((x & 31) | ((y & 31) << 5) | (((x + y) & 31) << 10)); }

// Display geometry at the time of the shot, kept because the screenshot test compares the decoded
// file after the run has ended.
GpuDisplayInfo s_shot_info{};

void session5()
{
    Cases c;
    c.add("savestate_status after the blocked save", "{\"cmd\":\"savestate_status\",\"id\":40}",
          "\"pending\":0,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":0");
    // Two unreadable files would compare equal as empty strings, so the old contents must also be
    // non-empty.
    s_old_slot_kept = !s_old_slot.empty() && read_bytes(slot_path(0)) == s_old_slot;
    std::filesystem::remove(slot_path(0) + ".tmp");
    // The route lasts 3 + 2 = 5 frames and ten have passed. An index equal to the number of steps
    // means that it is finished.
    c.add("input_route_status at the end", "{\"cmd\":\"input_route_status\",\"id\":40}",
          "\"active\":false,\"steps\":2,\"index\":2,\"remaining\":0");
    c.add("input_route_stop keeps the steps", "{\"cmd\":\"input_route_stop\",\"id\":40}", "\"ok\":true");
    c.add("input_route_append after stop", "{\"cmd\":\"input_route_append\",\"id\":40,\"frames\":1,\"buttons\":1}", "\"steps\":3");

    gpu_get_display_info(&s_shot_info);
    // The pattern is written straight into VRAM, past the GPU commands. The guest is held, so
    // nothing can draw over it before the client has taken its shots.
    uint16_t* vram = const_cast<uint16_t*>(gpu_get_vram_ptr());
    for (int y = 0; y < s_shot_info.visible_height; ++y)
        for (int x = 0; x < s_shot_info.width; ++x)
            vram[((s_shot_info.y + y) & 511) * 1024 + ((s_shot_info.x + x) & 1023)] = pattern(x, y);
    // A shot is at most 640 wide and 512 high. ScreenshotDecodesToTheKnownPicture works out the
    // same limits, so both places must change together.
    const int w = s_shot_info.width < 640 ? s_shot_info.width : 640;
    const int h = s_shot_info.visible_height < 512 ? s_shot_info.visible_height : 512;
    c.add("screenshot_file", "{\"cmd\":\"screenshot_file\",\"id\":41,\"path\":\"shot.png\"}",
          "\"path\":\"shot.png\",\"width\":" + i(w) + ",\"height\":" + i(h));
    c.add("screenshot picks the native shot", "{\"cmd\":\"screenshot\",\"id\":41,\"path\":\"shot2.png\"}",
          "\"path\":\"shot2.png\",\"width\":" + i(w));
    c.add("dump_buffer", "{\"cmd\":\"dump_buffer\",\"id\":41,\"y\":" + i(s_shot_info.y) + ",\"path\":\"buf.png\"}",
          "\"path\":\"buf.png\",\"y\":" + i(s_shot_info.y));
    c.err("screenshot into a missing folder", "{\"cmd\":\"screenshot_file\",\"id\":41,\"path\":\"no_such_dir/x.png\"}", 41,
          "cannot open file");
    c.add("screenshot_hires", "{\"cmd\":\"screenshot_hires\",\"id\":41,\"path\":\"hires.png\"}", "\"path\":\"hires.png\"",
          "\"types\":{\"scale\":\"number\"}");
    serve_client(c.write("session5.json"));
}

// Drives the test once per emulated frame. Recording and pad sampling come first, then the
// watchers note what this frame shows, and last at most one session runs. That order lets a
// session see the current frame in the history, and lets a watcher started by a session begin on
// the following frame.
void on_vblank(uint64_t)
{
    debug_server_record_frame();
    if (!sio_get_pad_connected(0)) sio_set_pad_connected(0, 1);  // player 1's pad, as start-up plugs it
    sample_pad_into_sio();  // as the front end samples each presented frame
    const uint64_t f = s_frame_count;
    if (s_session == 1) {
        // Sampled in the middle of the press, at +20, and then at +48, eight frames after its end,
        // so a few frames of delay in the demo do not matter.
        if (f == s_at[1] + kPressFrames / 2) s_marker_held = marker_pixel() == kWhite;
        if (f == s_at[1] + kPressFrames + 8) s_marker_after = marker_pixel() == kWhite;
    }
    if (s_save_pending && !savestate_pending()) {
        // Clearing the flag makes this fire once. The first checksum is taken in this same call,
        // for the save and the load alike, so the two lists line up element by element.
        s_save_pending = false;
        s_save_done_frame = f;
    }
    if (s_save_done_frame && s_after_save.size() < kFollow) s_after_save.push_back(vram_crc());
    if (s_load_pending && !savestate_pending()) {
        s_load_pending = false;
        s_load_done_frame = f;
    }
    if (s_load_done_frame && s_after_load.size() < kFollow) s_after_load.push_back(vram_crc());
    // Read after the sampling above, so it is the word the route supplied for this frame.
    if (s_route_watch && s_route_seen.size() < 6) s_route_seen.push_back(sio_get_pad_buttons_slot(0));

    // Waits for frame 60 and also for a non-black marker pixel, a sign that the demo has drawn its
    // picture. If that never happens, no session starts and the tests report it through s_session.
    if (s_session == 0 && f >= kSession1 && marker_pixel() != 0) {
        s_marker_before = marker_pixel() == kWhite;
        s_at[1] = f;
        session1();
        s_session = 1;
    } else if (s_session == 1 && f == s_at[1] + kSession2Gap) {
        s_at[2] = f;
        session2();
        s_session = 2;
    } else if (s_session == 2 && f == s_at[2] + kGap) {
        // The thumbnail's path is the slot path with its last four characters replaced by
        // ".thumb".
        const std::string pst = slot_path(0), thumb = pst.substr(0, pst.size() - 4) + ".thumb";
        // The reader gets the same two numbers that savestate_configure received, in decimal:
        // 0x80010000 is passed as 2147549184.
        const std::string bios = std::to_string(kDemoBios), entry = std::to_string(kDemoEntry);
        const char* argv[] = {"python3", PST_READER, pst.c_str(), thumb.c_str(), bios.c_str(), entry.c_str(), nullptr};
        std::vector<char> out(1 << 14);
        s_pst_rc = psx_platform_run(argv, nullptr, 120.0, out.data(), out.size());
        s_pst_out = out.data();
        s_at[3] = f;
        session3();
        s_session = 3;
    } else if (s_session == 3 && f == s_at[3] + kGap) {
        s_at[4] = f;
        session4();
        s_session = 4;
    } else if (s_session == 4 && f == s_at[4] + kGap) {
        s_at[5] = f;
        session5();
        s_session = 5;
        // Asks the run to end now that the last session is over, instead of going on to the cycle
        // limit.
        psx_request_return_to_lobby();
    }
}

// The whole scheduled run takes place once, in SetUpTestSuite. The tests only examine what it
// recorded and the files it left, so they do not depend on each other's order.
class DebugServerFamilies : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = test_files::fresh_temp_dir("psx_dbg3_", "families");
        std::filesystem::current_path(s_dir);  // files the commands write land here
        savestate_set_disc_scope(0);
        savestate_configure((s_dir / "states").string().c_str(), kDemoBios, kDemoEntry, "openbios", 0);
        // Tries up to 50 ports between 20000 and 49999. The process id spreads test processes
        // running at the same time, and each attempt moves on by 137: process 1000 starts at
        // 31000, then tries 31137.
        for (unsigned attempt = 0; attempt < 50 && !debug_server_running(); ++attempt)
            debug_server_init(static_cast<int>(20000 + (getpid() * 11 + attempt * 137) % 30000));
        s_port = debug_server_bound_port();
        // Static, because the server is given its address and keeps it beyond this function, until
        // TearDownTestSuite sets it to null.
        static CPUState ctx;
        BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
        // Bounds a run in which the sessions never complete, so that the tests fail with a message
        // instead of hanging.
        o.cycle_limit = 12'000'000'000ull;
        o.on_vblank = on_vblank;
        debug_server_set_cpu(&ctx);
        result = boot_harness_run(&ctx, o);
    }
    static void TearDownTestSuite()
    {
        debug_server_shutdown();
        debug_server_set_cpu(nullptr);
        // Leaves the folder before deleting it, so the process is not left in a directory that no
        // longer exists.
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(s_dir);
    }
    static BootHarnessResult result;
};
BootHarnessResult DebugServerFamilies::result;

TEST_F(DebugServerFamilies, ServesEveryFamilyOverTcp)
{
    ASSERT_NE(s_port, 0u) << "no port could be bound";
    ASSERT_TRUE(result.activated);
    ASSERT_EQ(s_session, 5) << "frames " << result.frames;
    // The loop below reads both vectors by index. serve_client appends to both each time, so
    // checking one size is enough.
    ASSERT_EQ(s_client_rc.size(), 5u);
    for (size_t k = 0; k < s_client_rc.size(); ++k) EXPECT_EQ(s_client_rc[k], 0) << "session " << k + 1 << ":\n" << s_client_out[k];
}

TEST_F(DebugServerFamilies, InjectedCrossDrawsTheDemoMarker)
{
    ASSERT_EQ(s_session, 5);
    // The markers start at -1, so expecting exactly 0 also fails when the pixel was never sampled.
    EXPECT_EQ(s_marker_before, 0);
    EXPECT_EQ(s_marker_held, 1) << "the pressed cross did not reach the demo";
    EXPECT_EQ(s_marker_after, 0) << "the press did not end";
}

TEST_F(DebugServerFamilies, RoutePlaysItsStepsThenStops)
{
    ASSERT_EQ(s_session, 5);
    // Three frames of the first step and two of the second. A sixth recorded word is ignored,
    // because it falls after the route's end.
    const std::vector<uint16_t> want = {0xFFBF, 0xFFBF, 0xFFBF, 0xFFFF, 0xFFFF};
    ASSERT_GE(s_route_seen.size(), 5u);
    EXPECT_EQ(std::vector<uint16_t>(s_route_seen.begin(), s_route_seen.begin() + 5), want);
}

TEST_F(DebugServerFamilies, SavestateWrittenAndLoadedThroughTheClient)
{
    ASSERT_EQ(s_session, 5);
    // The reader script judged the slot file and its thumbnail while the run was held before
    // session 3; its output is shown if it objected.
    EXPECT_EQ(s_pst_rc, 0) << s_pst_out;
    ASSERT_GT(s_save_done_frame, 0u);
    ASSERT_GT(s_load_done_frame, 0u);
    ASSERT_EQ(s_after_save.size(), kFollow);
    ASSERT_EQ(s_after_load.size(), kFollow);
    // The loaded machine continues from the saved point: the same pictures follow.
    EXPECT_EQ(s_after_load, s_after_save);
    EXPECT_TRUE(s_old_slot_kept) << "a failed save changed the slot's file";
}

TEST_F(DebugServerFamilies, ScreenshotDecodesToTheKnownPicture)
{
    ASSERT_EQ(s_session, 5);
    const test_files::DecodedPng img = test_files::decode_png_independently((s_dir / "shot.png").string(), true);
    const int w = s_shot_info.width < 640 ? s_shot_info.width : 640;
    const int h = s_shot_info.visible_height < 512 ? s_shot_info.visible_height : 512;
    ASSERT_EQ(img.w, w);
    ASSERT_EQ(img.h, h);
    ASSERT_EQ(img.rgb.size(), static_cast<size_t>(w) * h * 3);
    int bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each 5-bit channel appears in the file shifted left by three. At x 33, y 2 the
            // channels are 1, 2 and (33 + 2) & 31 = 3, so the bytes must be 8, 16 and 24; the full
            // value 31 gives 248.
            const uint16_t p = pattern(x, y);
            const uint8_t* px = &img.rgb[(static_cast<size_t>(y) * w + x) * 3];
            // Wrong pixels are counted and checked once, so a broken picture gives one failure and
            // not one for each pixel.
            bad += px[0] != ((p & 31) << 3) || px[1] != (((p >> 5) & 31) << 3) || px[2] != (((p >> 10) & 31) << 3);
        }
    EXPECT_EQ(bad, 0);
    // The refused screenshot must not have created its missing folder, and no ".part" file may
    // remain from any write.
    EXPECT_FALSE(std::filesystem::exists(s_dir / "no_such_dir"));
    for (const auto& e : std::filesystem::directory_iterator(s_dir))
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}

// ---- quit: a child process of this test serves the demo until the client quits it --------

TEST(DebugServerQuitChild, ServesUntilQuit)
{
    // Without the variable this is an ordinary run of the test program, in which the body must not
    // start: it would run the demo until the cycle limit and then end the whole process.
    const char* dir = std::getenv("PSX_DBG_QUIT_DIR");
    if (!dir) GTEST_SKIP() << "run by DebugServerQuit";
    std::filesystem::current_path(dir);
    psx_crash_trace_install_handlers();
    for (unsigned attempt = 0; attempt < 50 && !debug_server_running(); ++attempt)
        debug_server_init(static_cast<int>(20000 + (getpid() * 13 + attempt * 139) % 30000));
    {
        // The inner block closes the stream, so the number is on disk before the file gets its
        // final name.
        std::ofstream f("port.tmp");
        f << debug_server_bound_port() << "\n";
    }
    // The rename makes the finished file appear in one step; whoever waits for "port" cannot read
    // a half-written number.
    std::filesystem::rename("port.tmp", "port");
    static CPUState ctx;
    BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
    o.cycle_limit = 40'000'000'000ull;
    debug_server_set_cpu(&ctx);
    boot_harness_run(&ctx, o);
    // A quit ends the process with status 0 during the run, so coming back here means that none
    // arrived. Status 3 makes the parent's check fail, and _Exit leaves at once, without going
    // back to the test framework.
    std::_Exit(3);  // the run ended without the quit
}

TEST(DebugServerQuit, ReplyArrivesThenTheProcessExitsWithTcpQuit)
{
    const std::filesystem::path dir = test_files::fresh_temp_dir("psx_dbgq_", "quit");
    std::string port;
    // Starts this same program with a filter for the child test and the folder in the environment
    // variable. port receives the text that the child wrote.
    const pid_t pid = dbg_test::spawn_serving_child("DebugServerQuitChild.ServesUntilQuit", "PSX_DBG_QUIT_DIR", dir, port);
    ASSERT_NE(pid, 0);
    ASSERT_FALSE(port.empty());
    // The child writes its port even when no attempt could bind one, and 0 is the number for that
    // case.
    ASSERT_NE(port, "0");
    {
        // The block closes the file before the client opens it. The row expects a reply to quit,
        // so the answer has to get out before the process ends.
        std::ofstream f(dir / "quit.json");
        f << "[{\"name\":\"quit\",\"send\":\"{\\\"cmd\\\":\\\"quit\\\",\\\"id\\\":9}\",\"expect\":{\"id\":9,\"ok\":true},"
             "\"lines\":1}]\n";
    }
    const std::string cases = (dir / "quit.json").string(), d = dir.string();
    const char* cargv[] = {"python3", DEBUG_CLIENT_PY, port.c_str(), cases.c_str(), d.c_str(), nullptr};
    std::vector<char> out(1 << 14);
    const int rc = psx_platform_run(cargv, nullptr, 120.0, out.data(), out.size());
    EXPECT_EQ(rc, 0) << out.data();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // An exit status exists only if the process ended by itself. After a signal WEXITSTATUS would
    // mean nothing, so this check comes first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Opened only after waitpid has returned, when the child can no longer be writing it. The
    // report must name the TCP quit as the origin, because status 0 alone would not tell how the
    // run ended.
    std::ifstream r(dir / "psx_last_run_report.json");
    std::stringstream text;
    text << r.rdbuf();
    EXPECT_NE(text.str().find("\"exit_origin\": \"tcp_quit\""), std::string::npos) << text.str().substr(0, 400);
    std::filesystem::remove_all(dir);
}

}  // namespace
