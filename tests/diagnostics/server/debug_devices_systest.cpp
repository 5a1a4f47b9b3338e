// The debug server's device, trace and log command families in this process over the headless
// demo boot (pads read, a save written on the card in port 1, the melody keyed on SPU voices).
// At one VBLANK past the demo's card save the run holds while a Python client sends one table
// of cases per family over TCP and the test polls the server; every expected value is read
// from the owning component's own accessors before the client starts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/bus/memory.h"
#include "core/sched/scheduler.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "diagnostics/server/debug_server.h"
#include "host/frontend/frontend.h"
#include "platform/process.h"
#include "support/open_bios_boot.h"
#include "support/test_files.h"

namespace {

// The demo saves at frame 60; the session runs well after it.
constexpr uint64_t kSessionFrame = 150;

std::filesystem::path s_dir;
unsigned s_port = 0;
std::string s_client_out;
int s_client_rc = -1;
bool s_served = false;

std::string js(const std::string& s)
{
    std::string o = "\"";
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

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...)
{
    char b[4096];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(b, sizeof b, f, ap);
    va_end(ap);
    return b;
}

std::string hx(uint32_t v, int digits) { return fmt("\"0x%0*X\"", digits, v); }
std::string u64s(uint64_t v) { return std::to_string(v); }

std::string hex_bytes(const uint8_t* p, size_t n, bool upper = false)
{
    std::string o;
    for (size_t i = 0; i < n; ++i) o += fmt(upper ? "%02X" : "%02x", p[i]);
    return o;
}

struct Cases {
    std::vector<std::string> rows;
    // send: the request line; expect: JSON members text (without braces); extra: more case keys.
    void add(const std::string& name, const std::string& send, const std::string& expect, const std::string& extra = "")
    {
        std::string r = "{\"name\":" + js(name) + ",\"send\":" + js(send) + ",\"expect\":{" + expect + "}";
        if (!extra.empty()) r += "," + extra;
        rows.push_back(r + "}");
    }
    // A case whose expected members are a whole JSON object text (arrays and objects compared as values).
    void members(const std::string& name, const std::string& send, const std::string& object, const std::string& extra = "")
    {
        add(name, send, "", "\"members\":" + js(object) + (extra.empty() ? "" : "," + extra));
    }
    void raw(const std::string& row) { rows.push_back(row); }
    std::string write(const char* file) const
    {
        const std::filesystem::path p = s_dir / file;
        std::ofstream f(p);
        f << "[\n";
        for (size_t i = 0; i < rows.size(); ++i) f << rows[i] << (i + 1 < rows.size() ? ",\n" : "\n");
        f << "]\n";
        return p.string();
    }
};

std::string err(const char* text) { return std::string("\"ok\":false,\"error\":") + js(text); }

// ---- SIO and memory-card state, SIO byte trace
void sio_cases(Cases& c)
{
    c.add("sio_state", "{\"cmd\":\"sio_state\",\"id\":80}",
          "\"id\":80,\"ok\":true,\"sio_stat\":" + hx(sio_peek_stat(), 4) + ",\"sio_ctrl\":" + hx(sio_peek_ctrl(), 4) +
              ",\"sio_rx\":" + hx(sio_peek_rx_data(), 2) + ",\"pad_buttons\":" + hx(sio_get_pad_buttons(), 4) +
              ",\"mc_probes\":" + u64s(sio_get_mc_probe_count()) + ",\"mc_acks\":" + u64s(sio_get_mc_ack_count()) +
              ",\"mc_cmds\":" + u64s(sio_get_mc_cmd_count()) + ",\"mc_reads\":" + u64s(sio_get_mc_read_count()) +
              ",\"mc_read_done\":" + u64s(sio_get_mc_read_done()) + ",\"mc_last_caller\":" + hx(sio_get_mc_last_caller(), 8) +
              ",\"mc_aborts\":" + u64s(sio_get_mc_abort_count()) + ",\"mc_abort_state\":" + u64s(sio_get_mc_abort_state()) +
              ",\"mc_abort_ctrl\":" + hx(sio_get_mc_abort_ctrl(), 4) + ",\"mc_max_state\":" +
              std::to_string(sio_get_mc_max_state()) + ",\"tx_writes\":" + u64s(sio_get_tx_writes()) + ",\"tx_gated\":" +
              u64s(sio_get_tx_gated()) + ",\"last_ctrl_on_tx\":" + hx(sio_get_last_ctrl_on_tx(), 4));
    std::string slots;
    for (int s = 0; s < 2; ++s) {
        const char* path = nullptr;
        uint8_t m[2] = {};
        int present = 0, dirty = 0;
        memcard_debug_info(s, &path, m, &present, &dirty);
        std::string magic;
        for (uint8_t b : m) magic += (b >= 32 && b <= 126) ? static_cast<char>(b) : '?';
        slots += fmt("%s\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":%s,\"magic\":%s,\"magic_hex\":\"%02X%02X\"}",
                     s ? "," : "", s, present ? "true" : "false", dirty ? "true" : "false", js(path ? path : "").c_str(),
                     js(magic).c_str(), m[0], m[1]);
    }
    c.members("mc_status", "{\"cmd\":\"mc_status\",\"id\":81}", "{" + slots + "}");
    static uint8_t buf[0x20000];
    const uint32_t n = memcard_debug_read_buffer(0, 0x2000, 256, buf);
    c.add("card_buffer_dump: the save's block", "{\"cmd\":\"card_buffer_dump\",\"id\":90,\"offset\":8192}",
          "\"slot\":0,\"offset\":8192,\"len\":" + u64s(n) + ",\"hex\":" + js(hex_bytes(buf, n)));
    const uint32_t tail = memcard_debug_read_buffer(0, 131000, 1000, buf);
    c.add("card_buffer_dump: cut at the image end", "{\"cmd\":\"card_buffer_dump\",\"id\":90,\"offset\":131000,\"len\":1000}",
          "\"len\":72,\"hex\":" + js(hex_bytes(buf, tail)));
    const struct {
        const char* name;
        const char* send;
        const char* error;
    } bad[] = {
        {"slot -1", "{\"cmd\":\"card_buffer_dump\",\"id\":90,\"slot\":-1}", "bad slot"},
        {"slot 2", "{\"cmd\":\"card_buffer_dump\",\"id\":90,\"slot\":2,\"offset\":-5}", "bad slot"},
        {"offset past the image", "{\"cmd\":\"card_buffer_dump\",\"id\":90,\"offset\":131073}", "bad offset"},
        {"negative offset", "{\"cmd\":\"card_buffer_dump\",\"id\":90,\"offset\":-1}", "bad offset"},
        {"offset at the end copies nothing", "{\"cmd\":\"card_buffer_dump\",\"id\":90,\"offset\":131072}",
         "slot empty or read failed"},
        {"len 0", "{\"cmd\":\"card_buffer_dump\",\"id\":90,\"len\":0}", "bad len"},
        {"slot without a card", "{\"cmd\":\"card_buffer_dump\",\"id\":90,\"slot\":1}", "slot empty or read failed"},
    };
    for (const auto& b : bad) c.add(std::string("card_buffer_dump ") + b.name, b.send, err(b.error));
    SioArmAudit a[3];
    sio_get_card_arm_audit(a);
    std::string dev;
    const char* names[3] = {"card", "pad", "none"};
    for (int i = 0; i < 3; ++i)
        dev += fmt("%s\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
                   "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                   i ? "," : "", names[i], a[i].tx_total, a[i].armed, a[i].no_ack, a[i].no_ackirqen, a[i].ctrl_last,
                   a[i].stat_pre_last, a[i].stat_post_last);
    c.members("sio_arm_audit", "{\"cmd\":\"sio_arm_audit\",\"id\":91}",
              "{\"countdown_after_last_card\":" + std::to_string(sio_get_card_arm_countdown_after()) + ",\"by_device\":{" +
                  dev + "}}",
              "\"lines\":8");
    c.add("sio_burst_stats", "{\"cmd\":\"sio_burst_stats\",\"id\":92}",
          "\"calls\":0,\"iters_total\":0,\"iter_max\":0,\"break_idle\":0,\"break_mode_clear\":0,\"break_capped\":0,"
          "\"fires_in_burst\":0,\"last_iters\":0,\"last_break_reason\":\"n/a\"",
          "\"lines\":2");
    uint64_t p[16];
    sio_get_pace_state(p);
    const char* owner = p[7] == 0 ? "none" : p[7] == 1 ? "card" : p[7] == 2 ? "pad" : "unknown";
    c.add("pace_state", "{\"cmd\":\"pace_state\",\"id\":93}",
          "\"sio_model\":\"cycle_paced\",\"sio_quantum_cycles\":64,\"timing_active\":" +
              std::to_string(sio_get_timing_active()) + ",\"shift_active\":" + u64s(p[2]) + ",\"shift_remaining\":" +
              u64s(p[3]) + ",\"tx_buffered\":" + u64s(p[4]) + ",\"ack_active\":" + u64s(p[5]) + ",\"ack_remaining\":" +
              u64s(p[6]) + ",\"bus_owner\":" + js(owner) + ",\"bus_byte_index\":" + u64s(p[8]) + ",\"tx_writes_buffered\":" +
              u64s(p[9]) + ",\"tx_writes_dropped_busy\":" + u64s(p[10]) + ",\"tx_writes_dropped_cross_device\":0" +
              ",\"tx_buffer_promoted\":" + u64s(p[12]) + ",\"tx_buffer_promoted_during_card\":" + u64s(p[13]) +
              ",\"pad_byte_processed_in_card_data\":" + u64s(p[14]) + ",\"cross_device_pad_during_card\":0",
          "\"lines\":2");

    // The byte trace, as the SIO hands it out.
    const SioTraceRecord* ring = nullptr;
    uint32_t h = 0;
    const uint32_t total = sio_get_trace(&ring, &h);
    auto entry = [](const SioTraceRecord& r) {
        return fmt("{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,\"dev_post\":%d,"
                   "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\","
                   "\"slot0\":%d,\"slot1\":%d}",
                   r.seq, r.sent, r.reply, r.card_before, r.card_after, r.dev_before, r.dev_after, r.ctrl, r.func, r.abort,
                   r.countdown, r.in_exception, r.guest_7514, r.sr, r.parked_state[0], r.parked_state[1]);
    };
    ASSERT_NE(ring, nullptr);
    ASSERT_GT(total, 40u);
    std::string last3;
    for (uint32_t i = 0; i < 3; ++i) last3 += (i ? "," : "") + entry(ring[(h - 3 + i + SIO_TRACE_RING) % SIO_TRACE_RING]);
    c.members("sio_trace newest three, oldest first", "{\"cmd\":\"sio_trace\",\"id\":95,\"count\":3}",
              "{\"total\":" + u64s(total) + ",\"count\":3,\"entries\":[" + last3 + "]}", "\"lines\":8");
    c.members("sio_trace count -3 lists one", "{\"cmd\":\"sio_trace\",\"id\":95,\"count\":-3}",
              "{\"count\":1,\"entries\":[" + entry(ring[(h - 1 + SIO_TRACE_RING) % SIO_TRACE_RING]) + "]}");
    std::string win;
    for (uint32_t s = 0; s <= 17; ++s) win += (s ? "," : "") + entry(ring[s % SIO_TRACE_RING]);
    c.members("sio_trace_window from 0 (quoted seq)", "{\"cmd\":\"sio_trace_window\",\"id\":96,\"seq\":\"5\",\"before\":8,\"after\":12}",
              "{\"total\":" + u64s(total) + ",\"oldest\":0,\"seq\":5,\"entries\":[" + win + "],\"emitted\":18}");
    c.members("sio_trace_window past the newest", "{\"cmd\":\"sio_trace_window\",\"id\":96,\"seq\":" + u64s(total + 20) + "}",
              "{\"entries\":[],\"emitted\":0}");
    c.members("sio_trace_window reaching the newest",
              "{\"cmd\":\"sio_trace_window\",\"id\":96,\"seq\":" + u64s(total - 1) + ",\"before\":1,\"after\":50}",
              "{\"entries\":[" + entry(ring[(total - 2) % SIO_TRACE_RING]) + "," +
                  entry(ring[(total - 1) % SIO_TRACE_RING]) + "],\"emitted\":2}");
    c.add("sio_trace_window without seq", "{\"cmd\":\"sio_trace_window\",\"id\":96}", err("missing seq"));
    c.members("chain_trace", "{\"cmd\":\"chain_trace\",\"id\":94,\"count\":9}", "{\"total\":0,\"available\":0,\"entries\":[]}",
              "\"lines\":1");
    c.members("sio_pc_trace", "{\"cmd\":\"sio_pc_trace\",\"id\":97,\"addr_lo\":\"0x80010000\"}",
              "{\"total\":0,\"available\":0,\"entries\":[]}", "\"lines\":3");
    c.add("sio_pc_window without byte_seq", "{\"cmd\":\"sio_pc_window\",\"id\":98}", err("missing byte_seq"));
    c.members("sio_pc_window", "{\"cmd\":\"sio_pc_window\",\"id\":98,\"byte_seq\":12}",
              "{\"total\":0,\"available\":0,\"byte_seq\":12,\"entries\":[],\"emitted\":0}");
    c.members("sio_ctrl_reg_trace", "{\"cmd\":\"sio_ctrl_reg_trace\",\"id\":99}", "{\"total\":0,\"available\":0,\"entries\":[]}");
    c.add("sio_ctrl_reg_window without byte_seq", "{\"cmd\":\"sio_ctrl_reg_window\",\"id\":100,\"byte_seq\":-2}",
          err("missing byte_seq"));
    c.members("sio_ctrl_reg_window", "{\"cmd\":\"sio_ctrl_reg_window\",\"id\":100,\"byte_seq\":3}",
              "{\"byte_seq\":3,\"entries\":[],\"emitted\":0}");
    c.add("sio_ctrl_reg_clear", "{\"cmd\":\"sio_ctrl_reg_clear\",\"id\":101}", "\"id\":101,\"ok\":true", "\"lines\":1");
}

// Runs the client on the cases while this thread serves the server; the guest is held.
void serve_client(const std::string& cases)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        const std::string port = std::to_string(s_port), dir = s_dir.string();
        const char* argv[] = {PYTHON3_BIN, DEBUG_CLIENT_PY, port.c_str(), cases.c_str(), dir.c_str(), nullptr};
        std::vector<char> out(1 << 16);
        s_client_rc = psx_platform_run(argv, nullptr, 300.0, out.data(), out.size());
        s_client_out = out.data();
        done = true;
    });
    while (!done) {
        debug_server_poll();
        usleep(50);
    }
    t.join();
}

void session()
{
    Cases c;
    sio_cases(c);
    serve_client(c.write("devices.json"));
}

void on_vblank(uint64_t)
{
    debug_server_record_frame();
    if (!s_served && s_frame_count >= kSessionFrame) {
        s_served = true;
        session();
        psx_request_return_to_lobby();
    }
}

class DebugServerDevices : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = test_files::fresh_temp_dir("psx_dbgdev_", "server");
        std::filesystem::current_path(s_dir);  // files the commands write land here
        std::filesystem::create_directories(s_dir / "cards");
        // A quote and a backslash in the card's file name: mc_status must escape them.
        static const std::string card = (s_dir / "cards" / "ca\"rd\\1.mcd").string();
        MemcardSlotPaths paths{card.c_str(), 1, nullptr, 0};
        memcard_init_slots((s_dir / "cards").c_str(), &paths);
        for (unsigned attempt = 0; attempt < 50 && !debug_server_running(); ++attempt)
            debug_server_init(static_cast<int>(20000 + (getpid() * 11 + attempt * 137) % 30000));
        s_port = debug_server_bound_port();
        static CPUState ctx;
        BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
        o.cycle_limit = 12'000'000'000ull;
        o.audio_pump = true;
        o.on_vblank = on_vblank;
        debug_server_set_cpu(&ctx);
        result = boot_harness_run(&ctx, o);
    }
    static void TearDownTestSuite()
    {
        debug_server_shutdown();
        debug_server_set_cpu(nullptr);
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(s_dir);
    }
    static BootHarnessResult result;
};
BootHarnessResult DebugServerDevices::result;

TEST_F(DebugServerDevices, ServesEveryFamilyOverTcp)
{
    ASSERT_NE(s_port, 0u) << "no port could be bound";
    ASSERT_TRUE(result.activated);
    ASSERT_TRUE(s_served) << "frames " << result.frames;
    EXPECT_EQ(s_client_rc, 0) << s_client_out;
    std::printf("%s", s_client_out.c_str());
}

}  // namespace
