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
#include "cdrom/cdrom.h"
#include "core/cpu/interp.h"
#include "core/exec/code_guard.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/exec/fntrace.h"
#include "core/sched/bios_hooks.h"
#include "core/sched/scheduler.h"
#include "diagnostics/fatal.h"
#include "diagnostics/freeze_watchdog.h"
#include "diagnostics/rings.h"
#include "devices/sio/memcard.h"
#include "devices/spu/audio_trace.h"
#include "devices/spu/spu.h"
#include "devices/spu/spu_diag.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "diagnostics/server/debug_server.h"
#include "host/frontend/audio/audio.h"
#include "host/frontend/frontend.h"
#include "gpu/widescreen.h"
#include "mods/xlate/text_xlate.h"
#include "platform/process.h"
#include "support/open_bios_boot.h"
#include "support/test_files.h"

namespace {

// The demo saves at frame 60; the session runs well after it.
constexpr uint64_t kSessionFrame = 150;
// Traces are armed at a first, shorter session.
constexpr uint64_t kArmFrame = 140;
// One-shot guards: the VBLANK conditions compare with >=, so they stay true for every later frame,
// and without this flag and s_served each later VBLANK would start another client session.
bool s_armed = false;
// Results and texts of the two dumps session() writes after the client has finished. The second
// test reads them; they start at 0, so a dump that was not written fails its check against 1.
int s_freeze_ok = 0, s_report_ok = 0;
std::string s_report_text;
std::string s_freeze_text;
// Copies of the first session's client result. serve_client() writes s_client_rc and s_client_out
// again in the second session, so the first outcome has to be saved here to be reported.
int s_arm_rc = -1;
std::string s_arm_out;

// Fresh folder of this run, made in SetUpTestSuite. It is also the process's current directory,
// which is why files written by commands under relative names can be found here, and it is passed
// to the client as its last argument.
std::filesystem::path s_dir;
// Stays 0 when no port could be bound, and the first test checks for that before anything else.
unsigned s_port = 0;
// The client thread writes the output and the exit code; this thread reads them after join(), so
// they need no lock.
std::string s_client_out;
int s_client_rc = -1;
bool s_served = false;

// The first card's name as mc_status shows it (set with the cards).
std::string s_card_shown;

std::string js(const std::string& s)
{
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20) {
            // Six characters and the terminating zero take seven of the eight bytes.
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format. The text is cut at 4,095 characters, so long lists are built
// by appending one formatted entry at a time and joined with + instead of being passed through
// here as one argument.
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

// Hex value with its JSON quotes included. The digit count is a minimum width: hx(0x5A, 4) gives
// "0x005A", while a value that needs more digits prints them, so a field must be at least as wide
// as its values to match the reply.
std::string hx(uint32_t v, int digits) { return fmt("\"0x%0*X\"", digits, v); }
std::string u64s(uint64_t v) { return std::to_string(v); }

// Two hex digits per byte, without separators. The client compares hex members as text, so the
// letter case matters: card_buffer_dump is expected in lower case, while spu_ram and the card read
// summary's data_peek are expected in upper case. With n = 0 the result is empty.
std::string hex_bytes(const uint8_t* p, size_t n, bool upper = false)
{
    std::string o;
    for (size_t i = 0; i < n; ++i) o += fmt(upper ? "%02X" : "%02x", p[i]);
    return o;
}

// The rows of one session, each a JSON object already turned into text. Case functions append to
// it, write() saves the rows as one JSON array, and the path it returns is handed to the client.
struct Cases {
    std::vector<std::string> rows;
    // send: the request line; expect: JSON members text (without braces); extra: more case keys.
    void add(const std::string& name, const std::string& send, const std::string& expect, const std::string& extra = "")
    {
        // The request is JSON itself, so it is escaped into a string, while expect and extra are
        // spliced in unescaped and must be valid JSON members. A row looks like
        // {"name":"x","send":"{\"cmd\":\"x\"}","expect":{"ok":true}}.
        std::string r = "{\"name\":" + js(name) + ",\"send\":" + js(send) + ",\"expect\":{" + expect + "}";
        if (!extra.empty()) r += "," + extra;
        rows.push_back(r + "}");
    }
    // A case whose expected members are a whole JSON object text (arrays and objects compared as values).
    void members(const std::string& name, const std::string& send, const std::string& object, const std::string& extra = "")
    {
        // The object travels as an escaped string under "members", and "expect" stays an empty
        // object. The comma before extra is added only when there is something to append, since a
        // trailing comma would make the row invalid JSON.
        add(name, send, "", "\"members\":" + js(object) + (extra.empty() ? "" : "," + extra));
    }
    // For the "wav" and "file" kinds, whose keys add() does not build. The row must be a complete
    // object without a trailing comma.
    void raw(const std::string& row) { rows.push_back(row); }
    // Writes into s_dir and returns the full path. The stream is a local, so it is flushed and
    // closed before the caller passes the path to the client.
    std::string write(const char* file) const
    {
        const std::filesystem::path p = s_dir / file;
        std::ofstream f(p);
        f << "[\n";
        // The last row gets no comma, because JSON arrays allow none before the closing bracket.
        for (size_t i = 0; i < rows.size(); ++i) f << rows[i] << (i + 1 < rows.size() ? ",\n" : "\n");
        f << "]\n";
        return p.string();
    }
};

// Members of a refusal whose text stands under "error". audio_wav answers under "err" instead, so
// its cases spell out their members themselves.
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
    // Both slots are expected even when one holds no card. Slot 1 has a null path here, which
    // becomes the empty string.
    std::string slots;
    for (int s = 0; s < 2; ++s) {
        const char* path = nullptr;
        uint8_t m[2] = {};
        int present = 0, dirty = 0;
        memcard_debug_info(s, &path, m, &present, &dirty);
        // As the reply shows the card's name: 0xFF as U+FFFD, cut before its first three-byte
        // character.
        const std::string shown = s == 0 ? s_card_shown : path ? path : "";
        // Bytes outside 32 to 126 are shown as '?', so the text alone can't tell such bytes apart;
        // magic_hex carries the raw values beside it. For example bytes 4D 43 give "MC" and
        // "4D43", while 00 43 give "?C" and "0043".
        std::string magic;
        for (uint8_t b : m) magic += (b >= 32 && b <= 126) ? static_cast<char>(b) : '?';
        slots += fmt("%s\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":%s,\"magic\":%s,\"magic_hex\":\"%02X%02X\"}",
                     s ? "," : "", s, present ? "true" : "false", dirty ? "true" : "false", js(shown).c_str(),
                     js(magic).c_str(), m[0], m[1]);
    }
    c.members("mc_status", "{\"cmd\":\"mc_status\",\"id\":81}", "{" + slots + "}");
    // 0x20000 is 131,072 bytes, the image size the cases below test against. It is static to keep
    // it off the stack, and it is reused by the next read, which is fine because hex_bytes() has
    // already copied the first result into a row.
    static uint8_t buf[0x20000];
    // 0x2000 is the 8192 of the request. The request names no length, so reading 256 bytes here
    // also pins down the command's default length.
    const uint32_t n = memcard_debug_read_buffer(0, 0x2000, 256, buf);
    c.add("card_buffer_dump: the save's block", "{\"cmd\":\"card_buffer_dump\",\"id\":90,\"offset\":8192}",
          "\"slot\":0,\"offset\":8192,\"len\":" + u64s(n) + ",\"hex\":" + js(hex_bytes(buf, n)));
    // 131,072 - 131,000 leaves 72 bytes, so the request for 1,000 is answered with 72 rather than
    // refused.
    const uint32_t tail = memcard_debug_read_buffer(0, 131000, 1000, buf);
    c.add("card_buffer_dump: cut at the image end", "{\"cmd\":\"card_buffer_dump\",\"id\":90,\"offset\":131000,\"len\":1000}",
          "\"len\":72,\"hex\":" + js(hex_bytes(buf, tail)));
    // The refusals also pin down the order of the checks: slot 2 with offset -5 must complain
    // about the slot. Offset 131073 is a bad offset, but 131072, equal to the image size, passes
    // the offset check and fails later because nothing is left to copy.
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
    // The audit comes as three records in the order card, pad, none. The names array must keep
    // that order, since the index is the sole link between a record and its name.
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
    // These are fixed zeros, not accessor values. The demo has exchanged SIO bytes by now (the
    // trace below must hold more than 40), and the burst counters are still expected at zero.
    c.add("sio_burst_stats", "{\"cmd\":\"sio_burst_stats\",\"id\":92}",
          "\"calls\":0,\"iters_total\":0,\"iter_max\":0,\"break_idle\":0,\"break_mode_clear\":0,\"break_capped\":0,"
          "\"fires_in_burst\":0,\"last_iters\":0,\"last_break_reason\":\"n/a\"",
          "\"lines\":2");
    // The pacing state comes as a plain array, so the index is the field: p[7] is the bus owner (0
    // none, 1 card, 2 pad), p[8] the byte index, and so on. p[11] is not read; the cross-device
    // drop count in its place is expected as a literal 0.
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
    // h is the slot the next record will go to, so the newest record stands at h - 1.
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
    // Adding the ring size before the modulo keeps the index right when h is small: with h = 1 the
    // three slots are size - 2, size - 1 and 0, which is oldest to newest across the wrap.
    for (uint32_t i = 0; i < 3; ++i) last3 += (i ? "," : "") + entry(ring[(h - 3 + i + SIO_TRACE_RING) % SIO_TRACE_RING]);
    c.members("sio_trace newest three, oldest first", "{\"cmd\":\"sio_trace\",\"id\":95,\"count\":3}",
              "{\"total\":" + u64s(total) + ",\"count\":3,\"entries\":[" + last3 + "]}", "\"lines\":8");
    // A count below one is raised to one, so the reply holds just the newest record instead of an
    // empty list or an error.
    c.members("sio_trace count -3 lists one", "{\"cmd\":\"sio_trace\",\"id\":95,\"count\":-3}",
              "{\"count\":1,\"entries\":[" + entry(ring[(h - 1 + SIO_TRACE_RING) % SIO_TRACE_RING]) + "]}");
    std::string win;
    // Sequence 5 with 8 before and 12 after would span -3 to 17; the lower end stops at 0, which
    // leaves the 18 records 0 to 17. Those records are there because the trace was asserted longer
    // than 40, and "oldest":0 holds while the ring has not wrapped.
    for (uint32_t s = 0; s <= 17; ++s) win += (s ? "," : "") + entry(ring[s % SIO_TRACE_RING]);
    c.members("sio_trace_window from 0 (quoted seq)", "{\"cmd\":\"sio_trace_window\",\"id\":96,\"seq\":\"5\",\"before\":8,\"after\":12}",
              "{\"total\":" + u64s(total) + ",\"oldest\":0,\"seq\":5,\"entries\":[" + win + "],\"emitted\":18}");
    c.members("sio_trace_window past the newest", "{\"cmd\":\"sio_trace_window\",\"id\":96,\"seq\":" + u64s(total + 20) + "}",
              "{\"entries\":[],\"emitted\":0}");
    // The window starts one before the newest record and asks for 50 after it, so it ends with the
    // trace: total - 2 and total - 1. Here the slot is computed from the sequence number itself,
    // as records are stored at sequence modulo ring size.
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
    // A negative byte_seq gets the same answer as a request without one.
    c.add("sio_ctrl_reg_window without byte_seq", "{\"cmd\":\"sio_ctrl_reg_window\",\"id\":100,\"byte_seq\":-2}",
          err("missing byte_seq"));
    c.members("sio_ctrl_reg_window", "{\"cmd\":\"sio_ctrl_reg_window\",\"id\":100,\"byte_seq\":3}",
              "{\"byte_seq\":3,\"entries\":[],\"emitted\":0}");
    c.add("sio_ctrl_reg_clear", "{\"cmd\":\"sio_ctrl_reg_clear\",\"id\":101}", "\"id\":101,\"ok\":true", "\"lines\":1");
}

// ---- thread context ring and the traces without a recorder
void thread_cases(Cases& c)
{
    // Number of records made so far, which is also the sequence number the next one gets. The ring
    // keeps the last 256, at sequence modulo 256.
    const uint64_t total = g_thread_ctx_ring_seq;
    // The demo runs one thread, so the ring may well be empty; the expected text follows it.
    auto entry = [](const PsxThreadCtxRecord& r) {
        return fmt("{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
                   "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
                   r.seq, r.frame, r.kind ? "restore" : "save", r.tcb, r.resume_pc, r.sp, r.ra, r.sr, r.epc);
    };
    // With an empty ring n is 0 and the loop below does not run; with one record it lists that
    // one. The comma test compares with total - n, the first sequence listed, because q does not
    // start at 0.
    const uint64_t n = total < 2 ? total : 2;
    std::string ents;
    for (uint64_t q = total - n; q < total; ++q) ents += (q == total - n ? "" : ",") + entry(g_thread_ctx_ring[q % 256]);
    c.members("thread_ctx_ring newest two", "{\"cmd\":\"thread_ctx_ring\",\"id\":107,\"count\":2}",
              "{\"total\":" + u64s(total) + ",\"available\":" + u64s(total < 256 ? total : 256) + ",\"entries\":[" + ents + "]}",
              "\"lines\":2");
    c.members("thread_ctx_ring count 0", "{\"cmd\":\"thread_ctx_ring\",\"id\":107,\"count\":0}", "{\"entries\":[]}");
    // A count above the ring size must start at the oldest record still held. With total 300 that
    // is sequence 44, in slot 44; with total 10 it is sequence 0. An empty ring has no first
    // record to compare, so the case is left out then.
    if (total > 0)
        c.members("thread_ctx_ring count above the ring", "{\"cmd\":\"thread_ctx_ring\",\"id\":107,\"count\":999}",
                  "{\"total\":" + u64s(total) + "}",
                  "\"first\":{\"entries\":{\"seq\":" + u64s(g_thread_ctx_ring[(total - (total < 256 ? total : 256)) % 256].seq) + "}}");
    c.members("restore_trace", "{\"cmd\":\"restore_trace\",\"id\":102}", "{\"total\":0,\"available\":0,\"entries\":[]}");
    c.members("restore_trace_window", "{\"cmd\":\"restore_trace_window\",\"id\":103,\"byte_seq\":7}",
              "{\"total\":0,\"available\":0,\"byte_seq\":7,\"entries\":[],\"emitted\":0}");
    c.add("restore_trace_window without byte_seq", "{\"cmd\":\"restore_trace_window\",\"id\":103}", err("missing byte_seq"));
    c.members("thread_trace", "{\"cmd\":\"thread_trace\",\"id\":105,\"tcb\":\"0x1\"}",
              "{\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}");
    // The count of 99999 is far above what is stored; with nothing recorded the answer is an empty
    // list, not an error.
    c.members("sreg_trace_dump", "{\"cmd\":\"sreg_trace_dump\",\"id\":108,\"count\":99999}",
              "{\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}");
    c.members("sreg_trace_find", "{\"cmd\":\"sreg_trace_find\",\"id\":109}", "{\"found\":false,\"total\":0,\"entries\":[]}");
    c.members("sreg_trace_stats", "{\"cmd\":\"sreg_trace_stats\",\"id\":110}", "{\"total\":0,\"available\":0,\"capacity\":262144}");
    c.members("probe_trace", "{\"cmd\":\"probe_trace\",\"id\":112}", "{\"total\":0,\"available\":0,\"entries\":[]}",
              "\"lines\":3");
    for (const char* clear : {"restore_trace_clear", "thread_trace_clear", "sreg_trace_clear", "probe_clear"})
        c.add(clear, fmt("{\"cmd\":\"%s\",\"id\":104}", clear), "\"id\":104,\"ok\":true");
}

// ---- event-callback table straight from guest memory, the I_MASK write trace
uint32_t le32(uint32_t addr)
{
    // Builds a little-endian word from four bytes, whatever the host's byte order or the address's
    // alignment. Each byte address is masked to 2 MB, so 0x80000120 and 0x120 read the same word.
    // The bytes are widened to uint32_t before the shift, which keeps a top byte of 0x80 or more
    // out of the sign bit of an int.
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= uint32_t{memory_get_ram_ptr()[(addr + i) & 0x1FFFFFu]} << (8 * i);
    return v;
}

// Rebuilds the expected snapshot from guest RAM and the CPU registers, so it depends on the guest
// standing still between this read and the client's request.
void evcb_cases(Cases& c)
{
    const CPUState* cpu = debug_cpu_ptr;
    // The kernel keeps the table's address at 0x120 and its size in bytes at 0x124. Entries are 28
    // bytes long and at most 32 are listed: a size of 448 gives 16 entries.
    const uint32_t base = le32(0x120), size = le32(0x124);
    const uint32_t count = size / 28 < 32 ? size / 28 : 32;
    std::string ents;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t o = (base & 0x1FFFFFu) + 28 * i;
        // The first five words of an entry are shown, at offsets 0 to 16; the remaining eight
        // bytes are skipped by the stride of 28.
        ents += fmt("%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                    "\"fhandler\":\"0x%08X\"}",
                    i ? "," : "", i, le32(o), le32(o + 4), le32(o + 8), le32(o + 12), le32(o + 16));
    }
    EXPECT_GE(count, 2u) << "the kernel keeps an event table";
    // The two sequence numbers are the largest 64-bit value, 2^64 - 1, because this snapshot is
    // taken on request and has no place in the walk trace. Registers 4, 5 and 2 are a0, a1 and v0.
    // flag_755A is a single byte printed with eight digits, while the values at 0x7514 and 0x75C0
    // are whole words.
    c.members("evcb_snapshot", "{\"cmd\":\"evcb_snapshot\",\"id\":138}",
              fmt("{\"snapshot\":{\"seq\":18446744073709551615,\"fn_entry_seq\":18446744073709551615,\"tag\":\"entry\","
                  "\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                  "\"v0\":\"0x%08X\",\"counter_7514\":%u,\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,"
                  "\"entries\":[",
                  base, size, count, cpu->gpr[4], cpu->gpr[5], cpu->gpr[2], le32(0x7514),
                  memory_get_ram_ptr()[0x755A], le32(0x75C0), static_cast<uint32_t>(s_frame_count)) +
                  ents + "]}}");
    // The server's start made the ring: the walk trace answers empty.
    c.add("evcb_walk_dump", "{\"cmd\":\"evcb_walk_dump\",\"id\":139}",
          "\"id\":139,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[]",
          "\"lines\":3");
    c.add("evcb_walk_stats", "{\"cmd\":\"evcb_walk_stats\",\"id\":140}",
          "\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,\"pending_active\":0,\"ring_cap\":4096,"
          "\"max_entries\":32",
          "\"lines\":2");
    // h is the slot the next record will go to in a ring of 4,096, so (h + 4095) % 4096 is the
    // newest record, also when h is 0. The assertion on total makes sure there is one.
    int32_t h = 0, total = 0;
    const PsxImaskTraceRecord* ring = memory_get_imask_trace(&h, &total);
    ASSERT_GT(total, 0);
    auto entry = [](const PsxImaskTraceRecord& r) {
        return fmt("{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,\"b7s\":%d,"
                   "\"b7c\":%d,\"exc\":%d}",
                   r.old_mask, r.new_mask, r.func, r.store_pc, r.width, r.bit7_set, r.bit7_cleared, r.in_exception);
    };
    const std::string head = fmt("\"bit7_sets\":%u,\"bit7_clears\":%u,\"total\":%d", memory_get_imask_bit7_set_count(),
                                 memory_get_imask_bit7_clear_count(), total);
    c.members("imask_trace count -5 lists the newest", "{\"cmd\":\"imask_trace\",\"id\":141,\"count\":-5}",
              "{" + head + ",\"count\":1,\"entries\":[" + entry(ring[(h + 4095) % 4096]) + "]}", "\"lines\":4");
    // n is the number of records the ring holds; the request's 10,000 is cut to it. The loop
    // starts at the oldest: h - n is never below -4096, so adding 4,096 keeps the index from going
    // negative before the modulo.
    const int n = total < 4096 ? total : 4096;
    std::string b7c;
    int nb = 0;
    for (int i = 0; i < n; ++i) {
        const PsxImaskTraceRecord& r = ring[(h - n + i + 4096) % 4096];
        if (r.bit7_cleared) b7c += (nb++ ? "," : "") + entry(r);
    }
    // "count" is the number of records looked at, not the number listed: the filter on bit-7
    // clears shortens the entries and leaves the count at n.
    c.members("imask_trace only bit-7 clears", "{\"cmd\":\"imask_trace\",\"id\":141,\"count\":10000,\"only_b7c\":1}",
              "{\"count\":" + std::to_string(n) + ",\"entries\":[" + b7c + "]}");
}

// ---- watchpoints, write-trace ranges, the traces without a recorder, CD read timing
void wtrace_cases(Cases& c)
{
    // The stores since the first session armed the stack range: each one inside it, made by a
    // store instruction of its width at the recorded pc.
    const dbgsrv::DebugWriteRecord* wr = nullptr;
    // The total must stay below the capacity, because the code below uses wr[q] directly as the
    // record with sequence q, which holds until the ring wraps.
    const uint64_t wt = dbgsrv::wtrace_records(&wr);
    ASSERT_GT(wt, 10u);
    ASSERT_NE(wr, nullptr);
    ASSERT_LT(wt, uint64_t{dbgsrv::kWtraceRecords});
    int bad_pc = 0;
    // Checks each record by itself. The first session armed 0x1FF000 to 0x1FFF00, upper end
    // exclusive, so a store may end exactly at 0x1FFF00 but not beyond it.
    for (uint64_t q = 0; q < wt; ++q) {
        const dbgsrv::DebugWriteRecord& r = wr[q];
        ASSERT_GE(r.addr, 0x1FF000u) << q;
        ASSERT_LE(r.addr + r.size, 0x1FFF00u) << q;
        uint32_t word = 0;
        // Fetches the instruction at the recorded pc from guest memory, to show that the pc names
        // the store itself and not a neighbouring instruction.
        for (uint32_t k = 0; k < 4; ++k) word |= psx_read_byte(r.pc + k) << (8 * k);
        const uint32_t op = word >> 26;
        // MIPS opcodes: 0x28 is SB, 0x29 SH and 0x2B SW. SWL (0x2A) and SWR (0x2E) write one to
        // four bytes depending on the address, so the recorded size is accepted for them. Other
        // opcodes give 0 and count as a mismatch.
        const uint32_t width = op == 0x28 ? 1 : op == 0x29 ? 2 : op == 0x2B ? 4 : op == 0x2A || op == 0x2E ? r.size : 0;
        // The counter goes up on each mismatch, but only the first three are printed, so a broken
        // recorder does not flood the output.
        if (width != r.size && bad_pc++ < 3) std::printf("write %llu: pc %08X word %08X size %u addr %08X\n", static_cast<unsigned long long>(q), r.pc, word, r.size, r.addr);
    }
    EXPECT_EQ(bad_pc, 0) << "records whose pc holds no store of their width";
    auto went = [&](uint64_t q) {
        const dbgsrv::DebugWriteRecord& r = wr[q];
        return fmt("{\"seq\":%llu,\"frame\":%u,\"addr\":\"0x%08X\",\"size\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\","
                   "\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"cycle\":%llu}",
                   static_cast<unsigned long long>(r.seq), r.frame, r.addr, r.size, r.old_value, r.value, r.pc, r.func, r.ra,
                   static_cast<unsigned long long>(r.cycle));
    };
    c.members("wtrace_dump newest three, oldest first", "{\"cmd\":\"wtrace_dump\",\"id\":150,\"count\":3}",
              "{\"total\":" + u64s(wt) + ",\"available\":" + u64s(wt) + ",\"entries\":[" + went(wt - 3) + "," + went(wt - 2) +
                  "," + went(wt - 1) + "],\"emitted\":3}");
    c.members("wtrace_dump newest first", "{\"cmd\":\"wtrace_dump\",\"id\":150,\"count\":2,\"newest\":1}",
              "{\"entries\":[" + went(wt - 1) + "," + went(wt - 2) + "],\"emitted\":2}");
    // Takes a record from the middle, so the filter has to leave out records on both sides. The
    // request adds 0x80000000 to the addresses, which must be masked off again. The address range
    // excludes its upper end, hence addr + 1, while the frame range includes both ends.
    const dbgsrv::DebugWriteRecord& w0 = wr[wt / 2];
    std::string one;
    int n1 = 0;
    for (uint64_t q = 0; q < wt; ++q)
        if (wr[q].addr == w0.addr && wr[q].frame == w0.frame) one += (n1++ ? "," : "") + went(q);
    c.members("wtrace_dump one address in one frame",
              fmt("{\"cmd\":\"wtrace_dump\",\"id\":150,\"count\":2048,\"addr_lo\":\"0x%08X\",\"addr_hi\":\"0x%08X\","
                  "\"frame_lo\":%u,\"frame_hi\":%u}",
                  0x80000000u | w0.addr, 0x80000000u | (w0.addr + 1), w0.frame, w0.frame),
              "{\"entries\":[" + one + "],\"emitted\":" + std::to_string(n1) + "}");
    // The filter ends at 0x1FF000, exactly where the armed range begins, so it must match nothing
    // even though the trace is full of records.
    c.members("wtrace_dump outside the armed range", "{\"cmd\":\"wtrace_dump\",\"id\":150,\"addr_lo\":\"0x0\",\"addr_hi\":\"0x1FF000\"}",
              "{\"entries\":[],\"emitted\":0}");
    c.add("wtrace_stats", "{\"cmd\":\"wtrace_stats\",\"id\":152}",
          "\"total\":" + u64s(wt) + ",\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":" + u64s(wt - 1) + ",\"ranges\":1");
    // Comes after the dump cases, which need the records. From here on the rows change the
    // server's state and each relies on the rows before it, so they can't be reordered.
    c.add("wtrace_clear", "{\"cmd\":\"wtrace_clear\",\"id\":169}", "\"ok\":true");
    c.members("wtrace_dump after the clear", "{\"cmd\":\"wtrace_dump\",\"id\":150}", "{\"total\":0,\"entries\":[],\"emitted\":0}");

    // The ranges are read now, while the one armed by the first session is still in place; the
    // rows that disarm it are sent later.
    std::string ranges;
    for (int i = 0; i < dbgsrv::s_wtrace_range_count; ++i)
        ranges += fmt("%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, dbgsrv::s_wtrace_ranges[i].lo,
                      dbgsrv::s_wtrace_ranges[i].hi);
    c.members("wtrace_ranges: the armed range", "{\"cmd\":\"wtrace_ranges\",\"id\":149}",
              "{\"count\":" + std::to_string(dbgsrv::s_wtrace_range_count) + ",\"ranges\":[" + ranges + "]}");
    c.add("wtrace_disarm_all", "{\"cmd\":\"wtrace_disarm_all\",\"id\":147}", "\"ok\":true");
    // Both ends are reduced to physical addresses: 0x80010000 and 0xA0010010 lie in different
    // segments but become 0x00010000 and 0x00010010.
    c.add("wtrace_arm masks to physical", "{\"cmd\":\"wtrace_arm\",\"id\":145,\"lo\":\"0x80010000\",\"hi\":\"0xA0010010\"}",
          "\"slot\":0,\"lo\":\"0x00010000\",\"hi\":\"0x00010010\"");
    // A quoted number without 0x is read as hex, so "20000" means 0x20000. The next case sends
    // bare JSON numbers, which are decimal: 196608 is 0x30000 and 196612 is 0x30004.
    c.add("wtrace_add second", "{\"cmd\":\"wtrace_add\",\"id\":167,\"lo\":\"20000\",\"hi\":\"20004\"}",
          "\"slot\":1,\"lo\":\"0x00020000\",\"hi\":\"0x00020004\"");
    c.add("wtrace_arm third, decimal", "{\"cmd\":\"wtrace_arm\",\"id\":145,\"lo\":196608,\"hi\":196612}",
          "\"slot\":2,\"lo\":\"0x00030000\",\"hi\":\"0x00030004\"");
    c.add("wtrace_arm without hi", "{\"cmd\":\"wtrace_arm\",\"id\":145,\"lo\":\"0x1\"}", err("missing hi"));
    c.add("wtrace_arm without lo", "{\"cmd\":\"wtrace_arm\",\"id\":145}", err("missing lo"));
    // Removing a range closes the gap: the ranges in slots 1 and 2 move down to 0 and 1, so a slot
    // number learned before a removal may name another range after it.
    c.add("wtrace_disarm slot 0", "{\"cmd\":\"wtrace_disarm\",\"id\":146,\"slot\":0}", "\"ok\":true");
    c.members("wtrace_ranges after the removal", "{\"cmd\":\"wtrace_ranges\",\"id\":149}",
              "{\"count\":2,\"ranges\":[{\"slot\":0,\"lo\":\"0x00020000\",\"hi\":\"0x00020004\"},"
              "{\"slot\":1,\"lo\":\"0x00030000\",\"hi\":\"0x00030004\"}]}");
    // Two ranges are left, so slot 2 is the first index past the end. A negative slot, a slot that
    // is no number and a missing slot get the same refusal.
    for (const char* bad : {"\"slot\":2", "\"slot\":-1", "\"slot\":\"x\"", "\"other\":1"})
        c.add(std::string("wtrace_del invalid ") + bad, std::string("{\"cmd\":\"wtrace_del\",\"id\":168,") + bad + "}",
              err("invalid slot"));
    // The two ends differ as sent but are equal once masked to 0x1000. An empty range clears the
    // table, which the next case confirms and the 64 arms after it need in order to start at slot
    // 0.
    c.add("wtrace_range equal ends empties", "{\"cmd\":\"wtrace_range\",\"id\":166,\"lo\":\"0x80001000\",\"hi\":\"0x1000\"}",
          "\"lo\":\"0x00001000\",\"hi\":\"0x00001000\"");
    c.members("wtrace_ranges empty", "{\"cmd\":\"wtrace_ranges\",\"id\":149}", "{\"count\":0,\"ranges\":[]}");
    // Fills the table from empty, so arm number i must land in slot i. The ranges are four bytes
    // wide and 0x100 apart, from 0x0 up to 0x3F00.
    for (int i = 0; i < 64; ++i)
        c.add("wtrace_arm fill " + std::to_string(i),
              fmt("{\"cmd\":\"wtrace_arm\",\"id\":145,\"lo\":\"0x%X\",\"hi\":\"0x%X\"}", 0x100 * i, 0x100 * i + 4),
              "\"slot\":" + std::to_string(i));
    // The 65th range is refused, and the count of 64 in the next case shows that the refusal left
    // the table as it was.
    c.add("wtrace_arm into a full table", "{\"cmd\":\"wtrace_arm\",\"id\":145,\"lo\":\"0x1\",\"hi\":\"0x2\"}",
          "\"ok\":false");
    c.add("wtrace_stats of a full table", "{\"cmd\":\"wtrace_stats\",\"id\":152}", "\"ranges\":64");
    // wtrace_range replaces the whole table where wtrace_arm adds to it: the count drops from 64
    // to 1.
    c.add("wtrace_range", "{\"cmd\":\"wtrace_range\",\"id\":166,\"lo\":\"0x7514\",\"hi\":\"0x7518\"}",
          "\"lo\":\"0x00007514\",\"hi\":\"0x00007518\"");
    c.add("wtrace_stats one range", "{\"cmd\":\"wtrace_stats\",\"id\":152}", "\"ranges\":1");

    // Watchpoints: eight slots, the lowest free one taken, the lowest match freed.
    for (int i = 0; i < 8; ++i)
        c.add("watch " + std::to_string(i), fmt("{\"cmd\":\"watch\",\"id\":143,\"addr\":\"0x%08X\"}", 0x80010000u + 4u * (i % 7)),
              fmt("\"slot\":%d,\"addr\":\"0x%08X\"", i, 0x80010000u + 4u * (i % 7)));
    // The eight slots are taken although i % 7 made the eighth address equal the first: 0x80010000
    // now sits in slots 0 and 7, as a duplicate takes a slot of its own.
    c.add("watch a ninth", "{\"cmd\":\"watch\",\"id\":143,\"addr\":\"0x80020000\"}", err("all watchpoint slots full (max 8)"));
    // 0x8001000C is 0x80010000 + 4 * 3, the address in slot 3. The next watch has to reuse that
    // gap, as it is the lone free slot.
    c.add("unwatch slot 3", "{\"cmd\":\"unwatch\",\"id\":144,\"addr\":\"0x8001000C\"}", "\"ok\":true");
    c.add("watch takes slot 3", "{\"cmd\":\"watch\",\"id\":143,\"addr\":\"0x80020000\"}", "\"slot\":3");
    // Slots 0 and 7 both watch this address and one unwatch frees just the lower one. The
    // following watch landing in slot 0 proves it.
    c.add("unwatch a twice-watched address frees slot 0", "{\"cmd\":\"unwatch\",\"id\":144,\"addr\":\"0x80010000\"}", "\"ok\":true");
    c.add("the next watch takes slot 0", "{\"cmd\":\"watch\",\"id\":143,\"addr\":\"0x80030000\"}", "\"slot\":0");
    c.add("unwatch an address not watched", "{\"cmd\":\"unwatch\",\"id\":144,\"addr\":\"0x80040000\"}",
          err("watchpoint not found"));
    c.add("watch without addr", "{\"cmd\":\"watch\",\"id\":143}", err("missing addr"));
    c.add("unwatch without addr", "{\"cmd\":\"unwatch\",\"id\":144}", err("missing addr"));

    // The server's start made these buffers; nothing records into them, so they list nothing.
    const struct {
        const char* cmd;
        const char* members;
    } dumps[] = {{"wtrace_boot_dump", "\"total\":0,\"stored\":0,\"entries\":[],\"emitted\":0"},
                 {"wtrace_boot_summary", "\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,\"entries\":[]"},
                 {"wtrace_all_dump", "\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0"},
                 {"wtrace_trans_dump", "\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0"},
                 {"call_focus_dump", "\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],"
                                     "\"emitted\":0"}};
    // The expected texts are complete member lists, so each dump has to name its empty members
    // even when there is nothing to list.
    for (const auto& d : dumps)
        c.add(d.cmd, fmt("{\"cmd\":\"%s\",\"id\":150,\"count\":5}", d.cmd), std::string("\"id\":150,\"ok\":true,") + d.members);
    // The number of ranges is read from the server rather than written as a literal, so the case
    // follows whatever ranges the server has set up.
    c.add("wtrace_boot_stats", "{\"cmd\":\"wtrace_boot_stats\",\"id\":155}",
          "\"total\":0,\"stored\":0,\"capacity\":262144,\"newest_seq\":0,\"ranges\":" +
              std::to_string(dbgsrv::s_wtrace_boot_range_count) + ",\"full\":false");
    c.add("wtrace_all_stats", "{\"cmd\":\"wtrace_all_stats\",\"id\":158}",
          "\"total\":0,\"capacity\":4194304,\"oldest_seq\":0,\"newest_seq\":0");
    c.add("wtrace_trans_stats", "{\"cmd\":\"wtrace_trans_stats\",\"id\":161}",
          "\"total\":0,\"capacity\":1048576,\"ranges\":" + std::to_string(dbgsrv::s_wtrace_trans_range_count));
    c.add("call_focus_stats", "{\"cmd\":\"call_focus_stats\",\"id\":164}", "\"total\":0,\"capacity\":1048576");
    for (const char* r : {"wtrace_reset", "wtrace_clear", "wtrace_boot_reset", "wtrace_all_reset", "wtrace_trans_reset",
                          "call_focus_reset"})
        c.add(r, fmt("{\"cmd\":\"%s\",\"id\":148}", r), "\"id\":148,\"ok\":true");

    // CD read timing: the newest records, and an LBA window.
    const uint64_t total = cdrom_timing_total();
    // The cases below reach back to total - 3, so the sequence arithmetic needs more than three
    // records.
    ASSERT_GT(total, 3u);
    auto entry = [](const CdromTimingRecord& r) {
        // The flags word is spread over six members: bit 0 data, bit 1 dma, bit 2 pended, bit 3
        // lost, bit 4 irq_armed and bit 5 intc_seen. A value of 0x13 therefore shows data, dma and
        // irq_armed as 1 and the others as 0.
        return fmt("{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,\"intc\":%llu,"
                   "\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,\"intc_seen\":%u}",
                   static_cast<unsigned long long>(r.seq), r.lba, r.frame, static_cast<unsigned long long>(r.due_cycle),
                   static_cast<unsigned long long>(r.handled_cycle), static_cast<unsigned long long>(r.irq_cycle),
                   static_cast<unsigned long long>(r.intc_cycle), r.flags & 1u, (r.flags >> 1) & 1u, (r.flags >> 2) & 1u,
                   (r.flags >> 3) & 1u, (r.flags >> 4) & 1u, (r.flags >> 5) & 1u);
    };
    std::string last3;
    int n3 = 0;
    for (uint64_t q = total - 3; q < total; ++q) {
        CdromTimingRecord r{};
        // A sequence that can't be read is skipped here, and n3 counts the records really listed;
        // the expected number of reply lines below is computed from it.
        if (cdrom_timing_record(q, &r)) last3 += (n3++ ? "," : "") + entry(r);
    }
    c.members("cdrom_timing_dump tail 3", "{\"cmd\":\"cdrom_timing_dump\",\"id\":151,\"tail\":3}",
              "{\"total\":" + u64s(total) + ",\"entries\":[" + last3 + "]}", fmt("\"lines\":%d", 2 + n3 + 1));
    // Takes the record before the newest as the centre, so the LBA window is certain to match
    // something. Both ends of the window are inclusive, so it covers two sectors.
    CdromTimingRecord mid{};
    ASSERT_TRUE(cdrom_timing_record(total - 2, &mid));
    std::string in;
    int ni = 0;
    // The tail of 5,000 is more than the 4,096 records looked at, so the scan starts at total -
    // 4096, or at 0 while fewer have been made.
    const uint64_t from = total > 4096 ? total - 4096 : 0;
    for (uint64_t q = from; q < total; ++q) {
        CdromTimingRecord r{};
        if (cdrom_timing_record(q, &r) && r.lba >= mid.lba && r.lba <= mid.lba + 1) in += (ni++ ? "," : "") + entry(r);
    }
    c.members("cdrom_timing_dump LBA window, tail past the ring",
              fmt("{\"cmd\":\"cdrom_timing_dump\",\"id\":151,\"tail\":5000,\"lba_lo\":%d,\"lba_hi\":%d}", mid.lba, mid.lba + 1),
              "{\"entries\":[" + in + "]}");
}

// ---- SPU registers, voices, sound RAM, events; the audio taps and the WAV capture
void spu_cases(Cases& c)
{
    // The status reply draws on three sources: the debug counters, the global register state and
    // the CD audio statistics. All three are read here together, while the guest is held.
    SpuDebugInfo d{};
    spu_debug_info(&d);
    SpuGlobalState g{};
    spu_get_global_state(&g);
    SpuCdAudioStats cd{};
    spu_cd_audio_stats(&cd);
    EXPECT_GT(d.key_on_count, 0u) << "the melody keys voices on";
    // The %05X and %03X widths are minimums, so the addresses and the capture position are masked
    // to 20 and 12 bits first; without the mask, higher bits would print extra digits.
    c.add("spu_status", "{\"cmd\":\"spu_status\",\"id\":82}",
          fmt("\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,\"cd_r\":%d,"
              "\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,"
              "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
              "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,"
              "\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
              "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\","
              "\"sweep_main\":%u",
              d.control, d.active_voices, g.main_cur_l, g.main_cur_r, g.cd_vol_l, g.cd_vol_r, d.key_on_count,
              static_cast<unsigned long long>(d.render_frames), static_cast<unsigned long long>(d.nonzero_frames), d.last_peak,
              d.peak, cd.held, static_cast<unsigned long long>(cd.pushed), static_cast<unsigned long long>(cd.overflow),
              static_cast<unsigned long long>(cd.underflow), g.pmon, g.non, g.eon, g.endx, g.irq_flag, g.irq_addr & 0xFFFFFu,
              g.reverb_on, g.reverb_base & 0xFFFFFu, g.reverb_cur & 0xFFFFFu, g.capture_pos & 0xFFFu, g.noise_lfsr,
              g.sweep_l_mask, g.sweep_r_mask, g.sweep_main));
    EXPECT_EQ(g.reverb_on, 1u) << "both voices go through the reverb";
    std::string voices;
    for (int v = 0; v < 24; ++v) {
        SpuVoiceState s{};
        ASSERT_EQ(spu_get_voice_state(v, &s), 1);
        // The start and repeat registers count in units of eight bytes, so they are multiplied by
        // 8: a register value of 0x200 is shown as 0x01000. cur_addr and repeat_addr are byte
        // addresses already. The envelope level is cast to 16 bits so that a negative level would
        // not print as eight digits.
        voices += fmt("%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\","
                      "\"start\":\"0x%05X\",\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
                      "\"cur_addr\":\"0x%05X\",\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,"
                      "\"phase\":\"0x%04X\",\"env\":\"0x%04X\",\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
                      v ? "," : "", v, s.active, s.vol_l, s.vol_r, s.pitch, (s.start_reg * 8u) & 0xFFFFFu,
                      (s.repeat_reg * 8u) & 0xFFFFFu, s.adsr_lo, s.adsr_hi, s.cur_addr & 0xFFFFFu, s.repeat_addr & 0xFFFFFu,
                      s.flags, s.sample_index, s.phase & 0xFFFFu, static_cast<uint16_t>(s.env_level), s.env_phase,
                      s.vol_cur_l, s.vol_cur_r);
    }
    // 24 is the first index past the last voice and has to be refused.
    SpuVoiceState none{};
    EXPECT_EQ(spu_get_voice_state(24, &none), 0);
    c.members("spu_voices", "{\"cmd\":\"spu_voices\",\"id\":83}",
              fmt("{\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\",\"koff\":\"0x%06X\","
                  "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"active_mask\":\"0x%06X\","
                  "\"voices\":[",
                  g.ctrl, g.main_vol_l, g.main_vol_r, g.kon, g.koff, g.pmon, g.non, g.eon, g.endx, g.active_mask) +
                  voices + "]}");
    static uint8_t ram[64];
    // Sound RAM ends at 0x80000, so from 0x7FFF0 there are 16 bytes left of the 64 asked for.
    const uint32_t n = spu_ram_peek(0x7FFF0, ram, 64);
    ASSERT_EQ(n, 16u);
    c.add("spu_ram cut at the end of sound RAM", "{\"cmd\":\"spu_ram\",\"id\":84,\"addr\":\"0x7FFF0\",\"len\":64}",
          "\"addr\":\"0x7FFF0\",\"len\":16,\"hex\":" + js(hex_bytes(ram, 16, true)));
    // A length of 0 is raised to one byte. The request writes the address as decimal 4096, which
    // is the 0x1000 read here.
    spu_ram_peek(0x1000, ram, 1);
    c.add("spu_ram len 0 reads one", "{\"cmd\":\"spu_ram\",\"id\":84,\"addr\":4096,\"len\":0}",
          "\"addr\":\"0x01000\",\"len\":1,\"hex\":" + js(hex_bytes(ram, 1, true)));
    c.add("spu_ram past sound RAM", "{\"cmd\":\"spu_ram\",\"id\":84,\"addr\":\"0x80000\"}",
          "\"addr\":\"0x80000\",\"len\":0,\"hex\":\"\"");
    // Exactly three events are required because the expected reply below has the count 3 written
    // into it.
    static SpuEventRecord ev[3];
    const uint32_t ne = spu_event_get(ev, 3);
    ASSERT_EQ(ne, 3u) << "voices were keyed on and off";
    // Indexed by the event's kind, so the order must follow the recorder's numbering. Kinds above
    // 5 are shown as "?", like kind 0, instead of reading past the table.
    static const char* const kinds[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    std::string evs;
    for (uint32_t i = 0; i < ne; ++i)
        evs += fmt("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
                   "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
                   i ? "," : "", static_cast<unsigned long long>(ev[i].seq), ev[i].frame, ev[i].kind <= 5 ? kinds[ev[i].kind] : "?",
                   ev[i].voice, ev[i].pitch, ev[i].address, ev[i].adsr & 0xFFFF, ev[i].adsr >> 16, ev[i].volume & 0xFFFF,
                   ev[i].volume >> 16);
    c.members("spu_events newest three", "{\"cmd\":\"spu_events\",\"id\":85,\"count\":3}",
              "{\"total\":" + u64s(spu_event_total()) + ",\"count\":3,\"events\":[" + evs + "]}");

    AudioTraceStats a{};
    audio_trace_get_stats(&a);
    double fill = 0, target = 0, corr = 0;
    uint64_t under = 0, over = 0;
    int32_t legacy = 0, rate = 0;
    // The output's figures come from the frontend, not from the trace statistics above. The legacy
    // flag decides which of the two mode names the reply must show.
    const int active = psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate);
    std::string taps;
    const char* names[3] = {"spu_out", "cd_in", "host"};
    for (uint32_t i = 0; i < 3; ++i)
        taps += fmt("%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%d}",
                    i ? "," : "", names[i], static_cast<unsigned long long>(a.tap_total[i]),
                    static_cast<unsigned long long>(a.tap_nonzero[i]), static_cast<unsigned long long>(a.tap_loud[i]),
                    a.tap_peak[i], audio_trace_tap_rate(i));
    c.members("audio_stats", "{\"cmd\":\"audio_stats\",\"id\":87}",
              fmt("{\"taps\":[%s],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%u,"
                  "\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,\"out\":{\"active\":%d,"
                  "\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%llu,"
                  "\"overflow_drops\":%llu,\"correction\":%.5f}}",
                  taps.c_str(), static_cast<unsigned long long>(a.pump_calls), static_cast<unsigned long long>(a.pump_skips),
                  static_cast<unsigned long long>(a.underruns), a.queue_high_water, a.queue_low_water,
                  static_cast<unsigned long long>(a.mute_events), static_cast<unsigned long long>(a.unmute_events),
                  static_cast<unsigned long long>(a.events_recorded), active, legacy ? "legacy-push" : "bridge-pull", rate,
                  fill, target, static_cast<unsigned long long>(under), static_cast<unsigned long long>(over), corr));
    static AudioTraceEvent ae[2];
    // There may be fewer than two events, so the loop and the expected count use the number
    // actually returned.
    const uint32_t na = audio_trace_events_get(ae, 2);
    static const char* const akinds[] = {"?", "REG", "RENDER", "SKIP", "UNDERRUN", "MUTE", "UNMUTE", "CD_PUSH", "DMA",
                                         "XA_ZERO", "SINK_DROP"};
    std::string aes;
    for (uint32_t i = 0; i < na; ++i)
        aes += fmt("%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}", i ? "," : "",
                   static_cast<unsigned long long>(ae[i].seq), static_cast<unsigned long long>(ae[i].tap0_frames),
                   static_cast<uint32_t>(ae[i].frame), ae[i].kind <= 10 ? akinds[ae[i].kind] : "?",
                   static_cast<uint32_t>(ae[i].value), ae[i].value2);
    c.members("audio_events newest two", "{\"cmd\":\"audio_events\",\"id\":89,\"count\":2}",
              "{\"total\":" + u64s(audio_trace_events_total()) + ",\"count\":" + u64s(na) + ",\"events\":[" + aes + "]}");

    // WAV captures of tap 0, read back by Python's wave module.
    const uint64_t total = audio_trace_tap_total(0);
    ASSERT_GT(total, 200u) << "the audio pump rendered frames";
    const int32_t r0 = audio_trace_tap_rate(0);
    // Adds a capture case. members is pasted straight after the id, so it must be empty or begin
    // with a comma. want describes the WAV file the client should read back, or is null for the
    // requests that are refused or fail.
    auto wav = [&](const std::string& name, const std::string& file, const std::string& members, const std::string& expect,
                   const std::string& want) {
        c.raw("{\"kind\":\"wav\",\"name\":" + js(name) + ",\"file\":" + js(file) + ",\"send\":" +
              js("{\"cmd\":\"audio_wav\",\"id\":88" + members + "}") + ",\"expect\":{" + expect + "},\"wav\":" + want + "}");
    };
    const std::string wav_ok = fmt("{\"rate\":%d,\"channels\":2,\"width\":2", r0);
    // Start and count are sent as quoted numbers. Starting 100 frames before the end with a count
    // of 50 must give exactly 50 frames, not run on to the end.
    wav("audio_wav 50 frames", "tap0.wav", fmt(",\"path\":\"tap0.wav\",\"start\":\"%llu\",\"count\":\"50\"",
                                               static_cast<unsigned long long>(total - 100)),
        fmt("\"tap\":0,\"frames\":50,\"rate\":%d,\"tap_total\":%llu", r0, static_cast<unsigned long long>(total)),
        wav_ok + ",\"frames\":50}");
    // The same start, this time in hex and without a count: the capture runs to the newest frame,
    // so it has 100 frames.
    wav("audio_wav without count: all from start", "tap0_all.wav",
        fmt(",\"path\":\"tap0_all.wav\",\"start\":\"0x%llX\"", static_cast<unsigned long long>(total - 100)),
        "\"frames\":100", wav_ok + ",\"frames\":100}");
    // The tap keeps a limited number of frames. A start of 0 moves up to the oldest frame still
    // held, and a count of 0 means no limit, so the file holds all of them.
    const uint64_t held = total < AUDIO_TRACE_TAP_FRAMES ? total : AUDIO_TRACE_TAP_FRAMES;
    wav("audio_wav start before the oldest held frame", "tap0_old.wav", ",\"path\":\"tap0_old.wav\",\"start\":\"0\",\"count\":\"0\"",
        "\"frames\":" + u64s(held), wav_ok + ",\"frames\":" + u64s(held) + "}");
    // One message covers a tap number out of range and a start equal to the total, where no frame
    // is left to write. The text stands under "err", so err() can't build it.
    const char* dump_failed = "\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"";
    wav("audio_wav tap 4", "tap4.wav", ",\"tap\":4,\"path\":\"tap4.wav\"", dump_failed, "null");
    wav("audio_wav tap -1", "tapm.wav", ",\"tap\":-1,\"path\":\"tapm.wav\"", dump_failed, "null");
    wav("audio_wav start at the total", "tap_end.wav",
        fmt(",\"path\":\"tap_end.wav\",\"start\":\"%llu\"", static_cast<unsigned long long>(total)), dump_failed, "null");
    wav("audio_wav without path", "missing.wav", "", "\"ok\":false,\"err\":\"missing path\"", "null");
    // The paths climb out of the folder directly, start at the root, or climb out after first
    // entering a subfolder. The refusal must come from the path rule, before a file is opened.
    for (const char* bad : {"../up.wav", "/tmp/abs.wav", "sub/../../x.wav"})
        wav(std::string("audio_wav refused path ") + bad, "up.wav", std::string(",\"path\":\"") + bad + "\"",
            "\"ok\":false,\"err\":\"refused path\"", "null");
    // Placed last because it empties the event ring that the earlier cases read.
    c.add("spu_events_reset", "{\"cmd\":\"spu_events_reset\",\"id\":86}", "\"id\":86,\"ok\":true");
    c.members("spu_events after the reset", "{\"cmd\":\"spu_events\",\"id\":85}", "{\"total\":0,\"count\":0,\"events\":[]}");
}

// ---- function trace (armed at the first session, read at the second), unknown dispatch, BIOS calls
void fntrace_arm_cases(Cases& c)
{
    // Target 0 is a command to clear the list, not an address to arm, so the reply has neither a
    // target nor an armed count.
    c.add("fntrace_arm 0 clears", "{\"cmd\":\"fntrace_arm\",\"id\":121,\"target\":0}", "\"id\":121,\"ok\":true", "\"lines\":1");
    c.add("fntrace_arm", "{\"cmd\":\"fntrace_arm\",\"id\":121,\"target\":\"0x80012340\"}",
          "\"target\":\"0x80012340\",\"armed\":1");
    // The same address as before, as hex without a prefix. It is recognised as already armed, so
    // the count stays at 1.
    c.add("fntrace_arm the same target", "{\"cmd\":\"fntrace_arm\",\"id\":121,\"target\":\"80012340\"}", "\"armed\":1");
    c.add("fntrace_arm second", "{\"cmd\":\"fntrace_arm\",\"id\":121,\"target\":\"0x80020000\"}", "\"armed\":2");
    c.members("fntrace_armed", "{\"cmd\":\"fntrace_armed\",\"id\":123}",
              "{\"count\":2,\"targets\":[\"0x80012340\",\"0x80020000\"]}");
    c.add("fntrace_arm_clear", "{\"cmd\":\"fntrace_arm_clear\",\"id\":122}", "\"ok\":true");
    c.members("fntrace_armed after the clear", "{\"cmd\":\"fntrace_armed\",\"id\":123}", "{\"count\":0,\"targets\":[]}");
    c.add("fntrace_arm without target", "{\"cmd\":\"fntrace_arm\",\"id\":121}", err("missing target"));
    c.add("fntrace_clear", "{\"cmd\":\"fntrace_clear\",\"id\":124}", "\"ok\":true");
    // Sets up what wtrace_cases() reads at the second session: stores to the guest's stack. The
    // reset after it drops anything recorded earlier, so the records the second session sees begin
    // at sequence 0.
    c.add("wtrace_range over the stack", "{\"cmd\":\"wtrace_range\",\"id\":166,\"lo\":\"0x801FF000\",\"hi\":\"0x801FFF00\"}",
          "\"lo\":\"0x001FF000\",\"hi\":\"0x001FFF00\"");
    c.add("wtrace_reset", "{\"cmd\":\"wtrace_reset\",\"id\":148}", "\"ok\":true");
    // Must stay the last trace command of this session: target -1 traces all dispatches until the
    // second session, which fntrace_cases() depends on. It is a mode and not a list entry, hence
    // the armed count of 0.
    c.add("fntrace_arm -1 arms all", "{\"cmd\":\"fntrace_arm\",\"id\":121,\"target\":-1}", "\"target\":\"0xFFFFFFFF\",\"armed\":0");
}

// q is the sequence number and also gives the slot, so the result is right only while the ring
// still holds record q.
std::string fn_entry(uint64_t q)
{
    const FntraceCallRecord& r = g_fntrace_ring[q % FNTRACE_RING_SIZE];
    return fmt("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
               "\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
               static_cast<unsigned long long>(q), r.pc, r.ra, r.a0, r.a1, r.a2, r.a3, r.s3, r.sp, r.frame);
}

void fntrace_cases(Cases& c)
{
    const uint64_t total = g_fntrace_seq;
    ASSERT_GT(total, 20u) << "every dispatch since the first session was traced";
    // Without a sequence range the newest record comes first, and the target window defaults to
    // the whole 32-bit range. "available" equal to the total says that the ring has not wrapped.
    c.members("fntrace_dump newest first", "{\"cmd\":\"fntrace_dump\",\"id\":125,\"count\":3}",
              "{\"total\":" + u64s(total) + ",\"available\":" + u64s(total) + ",\"seq_lo\":0,\"seq_hi\":0,"
              "\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\",\"armed\":0,\"entries\":[" +
                  fn_entry(total - 1) + "," + fn_entry(total - 2) + "," + fn_entry(total - 3) + "],\"emitted\":3}",
              "\"lines\":2");
    // Giving seq_lo switches to range mode, which lists oldest first. A seq_hi of 0 stands for the
    // current total, so this asks for 10 onward and the count of 2 stops it after 11.
    c.members("fntrace_dump seq_lo 10, seq_hi 0: from 10 on", "{\"cmd\":\"fntrace_dump\",\"id\":125,\"seq_lo\":\"10\",\"seq_hi\":0,\"count\":2}",
              "{\"seq_lo\":10,\"seq_hi\":" + u64s(total) + ",\"entries\":[" + fn_entry(10) + "," + fn_entry(11) + "],\"emitted\":2}");
    // A target window: the records whose target lies in [lo, hi), oldest first in range mode.
    const uint32_t t0 = g_fntrace_ring[(total - 1) % FNTRACE_RING_SIZE].pc;
    std::string hits;
    int nh = 0;
    for (uint64_t q = total - 50; q < total && nh < 4; ++q)
        if (g_fntrace_ring[q % FNTRACE_RING_SIZE].pc == t0) hits += (nh++ ? "," : "") + fn_entry(q);
    c.members("fntrace_dump one target, range mode",
              fmt("{\"cmd\":\"fntrace_dump\",\"id\":125,\"seq_lo\":\"%llu\",\"count\":4,\"target_lo\":\"0x%08X\","
                  "\"target_hi\":\"0x%08X\"}",
                  static_cast<unsigned long long>(total - 50), t0, t0 + 1),
              "{\"entries\":[" + hits + "],\"emitted\":" + std::to_string(nh) + "}");
    // The window ends exactly at t0, whose calls are among the scanned records; they must not
    // appear in the reply, which shows that the upper bound is exclusive.
    std::string below;
    int nb = 0;
    for (uint64_t q = total - 50; q < total; ++q)
        if (const uint32_t pc = g_fntrace_ring[q % FNTRACE_RING_SIZE].pc; pc >= t0 - 0x100 && pc < t0) below += (nb++ ? "," : "") + fn_entry(q);
    c.members("fntrace_dump upper bound exclusive",
              fmt("{\"cmd\":\"fntrace_dump\",\"id\":125,\"seq_lo\":\"%llu\",\"seq_hi\":\"%llu\",\"target_lo\":\"0x%08X\","
                  "\"target_hi\":\"0x%08X\"}",
                  static_cast<unsigned long long>(total - 50), static_cast<unsigned long long>(total), t0 - 0x100, t0),
              "{\"entries\":[" + below + "],\"emitted\":" + std::to_string(nb) + "}");
    // Tracing stops before the ring is cleared, so nothing is added between the clear and the dump
    // that has to find it empty.
    c.add("fntrace_arm 0 stops the trace", "{\"cmd\":\"fntrace_arm\",\"id\":121,\"target\":0}", "\"ok\":true");
    c.add("fntrace_clear", "{\"cmd\":\"fntrace_clear\",\"id\":124}", "\"ok\":true");
    c.add("fntrace_dump after the clear", "{\"cmd\":\"fntrace_dump\",\"id\":125}", "\"total\":0,\"entries\":[],\"emitted\":0");

    // The demo may have no unknown dispatches. un is then 0, the loop does not run, and the
    // expected entries are an empty list.
    const uint64_t ut = psx_unknown_dispatch_total();
    const uint64_t un = ut < 2 ? ut : 2;
    std::string ue;
    for (uint64_t q = ut - un; q < ut; ++q) {
        const UnknownDispatchRecord r = crash_trace_unknown_get(q);
        ue += fmt("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                  "\"frame\":%u}",
                  q == ut - un ? "" : ",", static_cast<unsigned long long>(r.seq), r.target, r.key, r.ra, r.a0, r.a1, r.frame);
    }
    c.members("unknown_dispatch_log tail", "{\"cmd\":\"unknown_dispatch_log\",\"id\":126,\"tail\":2}",
              "{\"total\":" + u64s(ut) + ",\"unique\":" + u64s(psx_unknown_dispatch_unique_count()) + ",\"tail\":" + u64s(un) +
                  ",\"entries\":[" + ue + "]}");
    // The summary lists the counts by size; the rebuild from the ring gives the same counts
    // while the ring still holds every record, so a second summary lists them again.
    std::vector<std::pair<uint64_t, uint32_t>> keys;
    // Collects the distinct keys of the records the ring still holds, starting at the oldest one,
    // and asks the core for the count of each key.
    for (uint64_t q = ut > UNKNOWN_DISPATCH_RING_SIZE ? ut - UNKNOWN_DISPATCH_RING_SIZE : 0; q < ut; ++q) {
        const uint32_t k = crash_trace_unknown_get(q).key;
        bool seen = false;
        for (auto& e : keys) seen = seen || e.second == k;
        if (!seen) keys.push_back({psx_unknown_dispatch_key_count(k), k});
    }
    std::string sum;
    if (!keys.empty()) {
        // Finds the key with the largest count. The strict comparison keeps the key met first when
        // two counts are equal. With no keys there is no first summary row, so the check is left
        // out.
        auto best = keys[0];
        for (auto& e : keys) if (e.first > best.first) best = e;
        sum = ",\"first\":{\"summary\":{\"phys\":" + hx(best.second, 8) + ",\"count\":" + u64s(best.first) + "}}";
    }
    for (int i = 0; i < 2; ++i)
        c.members("unknown_dispatch_log summary " + std::to_string(i + 1), "{\"cmd\":\"unknown_dispatch_log\",\"id\":126}",
                  "{\"total\":" + u64s(ut) + ",\"unique\":" + u64s(keys.size()) + "}",
                  "\"types\":{\"summary\":\"array\"}" + sum);
    std::printf("debug devices test: %llu traced calls, %llu unknown dispatches\n", static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(ut));

    const uint64_t bt = psx_bioscall_total();
    c.members("bioscall_dump counts", "{\"cmd\":\"bioscall_dump\",\"id\":127}",
              "{\"total\":" + u64s(bt) + ",\"unique\":" + u64s(psx_bioscall_unique_count()) + "}", "\"types\":{\"counts\":\"array\"}");
    c.members("bioscall_dump tail of an empty ring", "{\"cmd\":\"bioscall_dump\",\"id\":127,\"tail\":5,\"table\":\"0xA0\"}",
              "{\"total\":" + u64s(bt) + ",\"tail\":" + u64s(bt < 5 ? bt : 5) + "}");
    // Expected text for the BIOS in use. "match" compares the word sum stored with the image
    // description with the one computed from the loaded ROM; absent name or hash strings are shown
    // as empty.
    const PsxBiosImage& b = psx_bios_image;
    const uint32_t loaded = memory_get_bios_checksum();
    c.add("bios_info", "{\"cmd\":\"bios_info\",\"id\":128}",
          fmt("\"image_id\":%s,\"sha256\":%s,\"crc32\":\"%08X\",\"size\":%u,\"bundled\":%u,\"kbless_ram_lo\":\"0x%X\","
              "\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\","
              "\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d",
              js(b.name ? b.name : "").c_str(), js(b.sha256_text ? b.sha256_text : "").c_str(), b.rom_crc32, b.rom_length,
              b.built_in, b.kernel_ram_base, b.kernel_ram_end, b.kernel_rom_offset, b.shell_entry_anchor,
              b.deliver_event_anchor, b.check_word, loaded, b.check_word == loaded),
          "\"lines\":2");
    // The cases below read the records ht - 2 and ht - 1, so more than two are needed.
    const uint64_t ht = psx_hle_ring_seq();
    ASSERT_GT(ht, 2u) << "kernel calls pass the BIOS-call hook";
    c.add("hle_dump summary", "{\"cmd\":\"hle_dump\",\"id\":129}",
          "\"backend\":" + js(psx_bios_hle_backend_name()) + ",\"boot_skip\":" + std::to_string(psx_bios_hle_boot_skip_enabled()) +
              ",\"boot_turbo_active\":" + std::to_string(psx_bios_hle_boot_turbo_active()) + ",\"total\":" + u64s(ht));
    auto hle = [](const PsxHleRecord& r) {
        return fmt("{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\","
                   "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
                   "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
                   static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.first_cycle),
                   static_cast<unsigned long long>(r.last_cycle), r.vector, r.fn, r.a0, r.a1, r.a2, r.a3, r.ra, r.result,
                   r.repeat, r.tcb, r.in_exception, r.handled);
    };
    std::string he;
    // A sequence the ring no longer holds comes back as null and is skipped.
    for (uint64_t q = ht - 2; q < ht; ++q)
        if (const PsxHleRecord* r = psx_hle_ring_entry(q)) he += (he.empty() ? "" : ",") + hle(*r);
    c.members("hle_dump tail 2", "{\"cmd\":\"hle_dump\",\"id\":129,\"tail\":2}",
              "{\"total\":" + u64s(ht) + ",\"start\":" + u64s(ht - 2) + ",\"entries\":[" + he + "],\"truncated\":0}");
    const PsxHleRecord* last = psx_hle_ring_entry(ht - 1);
    ASSERT_NE(last, nullptr);
    std::string hf;
    // Applies the same three filters as the request: sequence from ht - 40 on, and the function
    // number and route of the newest record, which guarantees at least one match. The request also
    // says tail 1, and since must win over it, so more than one entry may be expected.
    for (uint64_t q = ht > 16384 ? ht - 16384 : 0; q < ht; ++q)
        if (const PsxHleRecord* r = psx_hle_ring_entry(q); r && q >= ht - 40 && r->fn == last->fn && r->handled == last->handled)
            hf += (hf.empty() ? "" : ",") + hle(*r);
    c.members("hle_dump since, fn and route",
              fmt("{\"cmd\":\"hle_dump\",\"id\":129,\"tail\":1,\"since\":%llu,\"fn\":%u,\"route\":%u}",
                  static_cast<unsigned long long>(ht - 40), last->fn, last->handled),
              "{\"start\":" + u64s(ht - 40) + ",\"entries\":[" + hf + "]}");
    // A start beyond the newest record is echoed as sent, not pulled back to the total, and lists
    // nothing.
    c.members("hle_dump since beyond the total", fmt("{\"cmd\":\"hle_dump\",\"id\":129,\"tail\":1,\"since\":%llu}",
                                                     static_cast<unsigned long long>(ht + 5)),
              "{\"start\":" + u64s(ht + 5) + ",\"entries\":[],\"truncated\":0}");
}

// ---- card transactions, read summary, data writes, SIO interrupts, hand-off
std::string txn_json(const McTxnRecord& t, bool live)
{
    // Indexed by the outcome code, 0 to 6; a higher code is shown as "unknown". An outcome of 0
    // means the transaction has not ended yet.
    static const char* const reasons[] = {"open", "success", "abort_reselect", "abort_reset", "abort_slot", "abort_bad_cmd",
                                          "abort_other"};
    // The sector is cast to 16 bits so that a negative value still prints as four digits.
    std::string o = fmt("{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
                        "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
                        "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
                        t.txn, t.port, t.cmd, static_cast<uint16_t>(t.sector), t.bytes, t.acks, t.seq_open, t.seq_last,
                        t.func_open, t.func_close, t.outcome <= 6 ? reasons[t.outcome] : "unknown", t.state_at_close,
                        live ? "true" : "false");
    // The byte lists stop at 256 entries, while "bytes" gives the full number: a transaction of
    // 300 bytes says 300 and lists 256.
    const unsigned n = t.bytes < 256 ? t.bytes : 256;
    for (unsigned i = 0; i < n; ++i) o += fmt("%s\"0x%02X\"", i ? "," : "", t.sent[i]);
    o += "],\"rx\":[";
    for (unsigned i = 0; i < n; ++i) o += fmt("%s\"0x%02X\"", i ? "," : "", t.reply[i]);
    return o + "]}";
}

std::string irq_json(const SioIrqRecord& r)
{
    // Source 1 is the card and 2 the pad; other values are shown as "unknown".
    return fmt("{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,\"active_device\":%u,"
               "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
               r.seq, r.source == 1 ? "card" : r.source == 2 ? "pad" : "unknown", r.slot, r.delay, r.bytes, r.card_state,
               r.device, r.ctrl, r.func, r.guest_7514, r.istat_before, r.istat_after);
}

void card_cases(Cases& c)
{
    // Closed transactions come from a ring with h as the next free slot. The one still in progress
    // is separate and may be absent, in which case live is null.
    const McTxnRecord* ring = nullptr;
    uint32_t h = 0;
    int open = 0;
    const uint32_t total = sio_get_card_txns(&ring, &h, &open);
    ASSERT_GT(total, 4u) << "the demo read and wrote its save";
    const McTxnRecord* live = sio_get_card_txn_live();
    // -1 turns the slot filter off.
    for (int slot : {-1, 0, 1}) {
        std::string e;
        int n = 0;
        // The filter works inside the newest four closed transactions and does not look further
        // back to fill up the count, so a filtered reply may list fewer than four.
        for (uint32_t i = 0; i < 4 && i < total; ++i) {
            const McTxnRecord& t = ring[(h - 4 + i + SIO_CARD_TXN_RING) % SIO_CARD_TXN_RING];
            if (slot < 0 || t.port == static_cast<uint32_t>(slot)) e += (n++ ? "," : "") + txn_json(t, false);
        }
        // The transaction in progress follows the closed ones and does not use up the count, so up
        // to five entries can be emitted for a count of 4.
        if (live && (slot < 0 || live->port == static_cast<uint32_t>(slot))) e += (n++ ? "," : "") + txn_json(*live, true);
        c.members("card_txn_dump newest four, slot " + std::to_string(slot),
                  fmt("{\"cmd\":\"card_txn_dump\",\"id\":131,\"count\":4,\"slot\":%d}", slot),
                  fmt("{\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":4,\"entries\":[", total,
                      open ? "true" : "false", slot) +
                      e + "],\"emitted\":" + std::to_string(n) + "}");
    }
    std::printf("debug devices test: %u card transactions, %s open\n", total, live ? "one" : "none");
    // The count is cut from 70,000 to 65,536, and giving just one address bound is enough to mark
    // the reply as filtered. The next case pins down the defaults: 200 entries and no filter.
    c.add("card_trace_dump", "{\"cmd\":\"card_trace_dump\",\"id\":130,\"count\":70000,\"addr_hi\":\"0x10\"}",
          "\"total\":0,\"count\":65536,\"filtered\":1,\"entries\":[]", "\"lines\":2");
    c.add("card_trace_dump unfiltered", "{\"cmd\":\"card_trace_dump\",\"id\":130}", "\"count\":200,\"filtered\":0");

    CardReadSummary rs[CARD_READ_SUMMARY_MAX];
    const uint32_t nr = card_read_summary_get(rs, CARD_READ_SUMMARY_MAX);
    ASSERT_GT(nr, 0u) << "the demo read its save";
    std::string re;
    for (uint32_t i = 0; i < nr; ++i)
        re += fmt("%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\",\"data_idx\":%u,"
                  "\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\",\"data_peek\":\"%s\"}",
                  i ? "," : "", static_cast<unsigned long long>(rs[i].seq), static_cast<unsigned long long>(rs[i].cycle),
                  rs[i].slot, rs[i].command, rs[i].sector, rs[i].checksum, rs[i].data_index, rs[i].func, rs[i].store_pc,
                  rs[i].dest, hex_bytes(rs[i].data, 16, true).c_str());
    // Comes before the reset row, which empties the list. The rows were filled from a copy taken
    // now, so the reset does not affect the expected text.
    c.members("card_read_summary", "{\"cmd\":\"card_read_summary\",\"id\":132}",
              "{\"count\":" + u64s(nr) + ",\"cap\":32,\"entries\":[" + re + "]}");
    c.add("card_read_summary_reset", "{\"cmd\":\"card_read_summary_reset\",\"id\":133}", "\"id\":133,\"ok\":true", "\"lines\":2");
    c.members("card_read_summary after the reset", "{\"cmd\":\"card_read_summary\",\"id\":132}", "{\"count\":0,\"entries\":[]}");

    static CardDataWriteRecord wr[2];
    const uint64_t wt = card_data_writes_total();
    const uint32_t nw = card_data_writes_get(wr, 2);
    std::string we;
    for (uint32_t i = 0; i < nw; ++i)
        we += fmt("%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,\"mc_idx\":%u,"
                  "\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
                  i ? "," : "", static_cast<unsigned long long>(wr[i].seq), static_cast<unsigned long long>(wr[i].cycle),
                  wr[i].offset, wr[i].value, wr[i].size, wr[i].card_state, wr[i].data_index, wr[i].slot, wr[i].store_pc,
                  wr[i].func);
    c.members("card_data_writes newest two", "{\"cmd\":\"card_data_writes\",\"id\":134,\"count\":2}",
              "{\"total_seq\":" + u64s(wt) + ",\"avail\":" + u64s(wt < 4096 ? wt : 4096) + ",\"count\":" + u64s(nw) +
                  ",\"entries\":[" + we + "]}");
    c.add("card_data_writes_reset", "{\"cmd\":\"card_data_writes_reset\",\"id\":135}", "\"ok\":true", "\"lines\":2");
    c.members("card_data_writes after the reset", "{\"cmd\":\"card_data_writes\",\"id\":134}",
              "{\"total_seq\":0,\"avail\":0,\"count\":0,\"entries\":[]}");

    const SioIrqRecord* irq = nullptr;
    uint32_t ih = 0;
    const uint32_t it = sio_get_irq_ring(&irq, &ih);
    ASSERT_NE(irq, nullptr);
    ASSERT_GT(it, 0u);
    // At most the ten newest interrupts are looked at. "shown" in the reply is this number, before
    // the source filter, and "emitted" is the number that passed it.
    const uint32_t k = it < 10 ? it : 10;
    for (int src : {-1, 1, 2}) {
        std::string e;
        int n = 0;
        for (uint32_t i = 0; i < k; ++i) {
            const SioIrqRecord& r = irq[(ih - k + i + SIO_TRACE_RING) % SIO_TRACE_RING];
            if (src < 0 || r.source == static_cast<uint32_t>(src)) e += (n++ ? "," : "") + irq_json(r);
        }
        c.members("sio_irq_dump newest ten, src " + std::to_string(src),
                  fmt("{\"cmd\":\"sio_irq_dump\",\"id\":136,\"count\":10,\"src\":%d}", src),
                  fmt("{\"total\":%u,\"shown\":%u,\"src_filter\":%d,\"entries\":[", it, k, src) + e + "],\"emitted\":" +
                      std::to_string(n) + "}");
    }
    // Takes a record from the middle of the newest ones as the window's centre: with k = 10 it is
    // the fifth newest. That gives the window records on both sides to accept or leave out.
    const SioIrqRecord& mid = irq[(ih - (k + 1) / 2 + SIO_TRACE_RING) % SIO_TRACE_RING];
    std::string we2;
    int n2 = 0;
    for (uint32_t q = 0; q < it && q < SIO_TRACE_RING; ++q) {
        const SioIrqRecord& r = irq[(it - (it < SIO_TRACE_RING ? it : SIO_TRACE_RING) + q) % SIO_TRACE_RING];
        // The lower bound is tested as r.bytes + 2 >= mid.bytes, because mid.bytes - 2 would wrap
        // around for a small unsigned value. With a centre of 100 the window takes byte counts 98
        // to 103.
        if (r.bytes + 2 >= mid.bytes && r.bytes <= mid.bytes + 3) we2 += (n2++ ? "," : "") + irq_json(r);
    }
    c.members("sio_irq_window", fmt("{\"cmd\":\"sio_irq_window\",\"id\":137,\"byte_seq\":%u,\"before\":2,\"after\":3}", mid.bytes),
              fmt("{\"total\":%u,\"byte_seq\":%u,\"src_filter\":-1,\"entries\":[", it, mid.bytes) + we2 +
                  "],\"emitted\":" + std::to_string(n2) + "}");
    c.add("sio_irq_window without byte_seq", "{\"cmd\":\"sio_irq_window\",\"id\":137}", err("missing byte_seq"));

    uint32_t hh = 0, ht = 0;
    const CardHandoffRecord* ho = sio_get_card_handoff(&hh, &ht);
    const uint32_t cap = sio_card_handoff_cap();
    // Up to three of the newest records are expected. With an empty ring nh is 0 and the loop does
    // not touch the ring pointer.
    const uint32_t nh = ht < 3 ? ht : 3;
    static const char* const kinds[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack", "unstick",
                                        "select_flush_ack", "ack_deferred_istat7", "nest_irq_pulse", "b7_hold"};
    std::string he;
    for (uint32_t i = 0; i < nh; ++i) {
        // The capacity is added first so that the unsigned index can't drop below zero when the
        // head has just wrapped.
        const CardHandoffRecord& r = ho[(cap + hh - nh + i) % cap];
        he += fmt("%s{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"a6c10\":\"0x%08X\","
                  "\"b4e30\":\"0x%08X\",\"b4e38\":\"0x%08X\",\"cyc\":%llu}",
                  i ? "," : "", r.kind <= 10 ? kinds[r.kind] : "?", r.detail, r.imask, r.store_pc, r.func, r.result_word,
                  r.wait_word, r.done_word, static_cast<unsigned long long>(r.cycle));
    }
    c.members("card_handoff", "{\"cmd\":\"card_handoff\",\"id\":142,\"count\":3}",
              fmt("{\"armed\":%d,\"total\":%u,\"count\":%u,\"entries\":[", sio_card_handoff_armed(), ht, nh) + he + "]}");
    // A negative count lists nothing here, unlike sio_trace, where it is raised to one.
    c.members("card_handoff count -1", "{\"cmd\":\"card_handoff\",\"id\":142,\"count\":-1}", "{\"count\":0,\"entries\":[]}");
}

// ---- dirty-RAM execution: counters, the pc table, bitmaps, the block log and its file
std::string block_entry(const PsxDirtyBlockRecord& b)
{
    // Member order of the log command, with sp before t0. The file written by
    // dirty_block_dump_file puts sp after t2, so its text is built separately below.
    return fmt("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
               "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"frame\":%u}",
               static_cast<unsigned long long>(b.seq), b.target, b.ra, b.a0, b.a1, b.a2, b.a3, b.sp, b.t0, b.t1, b.t2, b.frame);
}

// The newest dirty block as the held guest left it. dirty_cases() fills it and the second test
// looks for the same record in the freeze dump and the run report.
PsxDirtyBlockRecord s_block{};
uint64_t s_block_total = 0;

void dirty_cases(Cases& c)
{
    // Turns one of the page bitmaps into a JSON array. The accessor is passed in because the
    // dirty, modified and diverged bitmaps are read word by word in the same way and have the same
    // number of words.
    auto words = [](uint32_t (*w)(uint32_t)) {
        std::string o;
        for (uint32_t i = 0; i < dirty_ram_get_bitmap_word_count(); ++i) o += (i ? "," : "") + hx(w(i), 8);
        return "[" + o + "]";
    };
    const PsxDirtyPcRecord* table = dirty_ram_pc_table();
    std::string pcs;
    int npc = 0;
    // The table is sparse: slots without a pc or without a dispatch are skipped. The rest are
    // listed in slot order, which the reply has to follow as well.
    for (uint32_t i = 0; i < PSX_DIRTY_PC_TABLE_SIZE; ++i) {
        const PsxDirtyPcRecord& r = table[i];
        if (!r.pc || !r.dispatches) continue;
        pcs += fmt("%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\",\"occ_ok\":%u,"
                   "\"ext_ra\":\"0x%08X\"}",
                   npc++ ? "," : "", r.pc, static_cast<unsigned long long>(r.dispatches), static_cast<unsigned long long>(r.insns),
                   static_cast<unsigned long long>(r.fresh_entries), r.resident_crc, r.resident_flag, r.ra);
    }
    ASSERT_GT(npc, 0) << "the second part runs from dirty RAM";
    const PsxDirtyPcRecord* part2 = dirty_ram_pc_record(0x10014C);
    EXPECT_TRUE(part2 != nullptr && part2->dispatches > 0) << "the second part was entered through a dispatch";
    ASSERT_LT(pcs.size(), 60000u) << "the table fits the reply whole";
    uint64_t mism = 0;
    PsxTextExactMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&mism, &last);
    c.members("dirty_ram_stats", "{\"cmd\":\"dirty_ram_stats\",\"id\":114}",
              fmt("{\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,\"native_handoffs\":%llu,"
                  "\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
                  static_cast<unsigned long long>(g_dirty_ram_blocks_run), static_cast<unsigned long long>(g_dirty_ram_insns_run),
                  static_cast<unsigned long long>(g_dirty_ram_aborts), static_cast<unsigned long long>(g_dirty_ram_guard_yields),
                  static_cast<unsigned long long>(g_dirty_ram_native_handoffs), dirty_ram_get_bitmap()) +
                  pcs + "],\"dirty_bitmap_words\":" + words(dirty_ram_get_bitmap_word) +
                  fmt(",\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
                      "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
                      "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":",
                      static_cast<unsigned long long>(dirty_ram_text_native_blocked()), dirty_ram_text_diverged_pages(),
                      static_cast<unsigned long long>(mism), last.lo, last.len, last.mismatch, last.live, last.ref) +
                  words(dirty_ram_text_modified_bitmap_word) + ",\"text_diverged_bitmap_words\":" +
                  words(dirty_ram_text_diverged_bitmap_word) + "}",
              "\"lines\":2");
    // Describes the last instruction the interpreter could not run. If there was none, the reason
    // is null and is expected as an empty string.
    const PsxDirtyUnsupported& u = g_dirty_ram_unsupported_last;
    c.add("dirty_ram_unsupported", "{\"cmd\":\"dirty_ram_unsupported\",\"id\":115}",
          fmt("\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\",\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\","
              "\"entry_insns\":%u,\"last_pc\":\"0x%08X\",\"last_insn\":\"0x%08X\",\"reason\":%s",
              static_cast<unsigned long long>(g_dirty_ram_aborts), static_cast<unsigned long long>(g_dirty_ram_unsupported_midblock),
              u.entry_pc, u.ra, u.sp, static_cast<uint32_t>(u.insns_run), u.pc, u.word, js(u.reason ? u.reason : "").c_str()));

    // Returns the number of blocks entered so far and copies the newest one. The log keeps just
    // that one, which is why "available" is 1 below whatever the total is.
    s_block_total = dirty_ram_block_log(&s_block);
    ASSERT_GT(s_block_total, 0u);
    EXPECT_EQ(dirty_ram_is_dirty(s_block.target & 0x1FFFFFu), 1) << "the newest entry is a dirty block " << std::hex << s_block.target;
    // Written as frame + 1 >= count to avoid an unsigned subtraction. At frame count 150 a block
    // entered in frame 149 passes and one from frame 148 does not.
    EXPECT_GE(s_block.frame + 1, static_cast<uint32_t>(s_frame_count)) << "entered in the frame just shown";
    const std::string b = block_entry(s_block);
    c.members("dirty_block_log", "{\"cmd\":\"dirty_block_log\",\"id\":116}",
              "{\"total\":" + u64s(s_block_total) + ",\"available\":1,\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\","
              "\"entries\":[" + b + "],\"emitted\":1}",
              "\"lines\":2");
    // The lower bound is hex without a prefix and the upper one has 0x; both forms must be read as
    // the same kind of number. Since the upper end is exclusive, target + 1 is needed to include
    // the block.
    c.members("dirty_block_log hex range without prefix",
              fmt("{\"cmd\":\"dirty_block_log\",\"id\":116,\"target_lo\":\"%08X\",\"target_hi\":\"0x%08X\"}", s_block.target,
                  s_block.target + 1),
              "{\"entries\":[" + b + "],\"emitted\":1}");
    // The upper bound is the block's own address, this time as a decimal number, so the block
    // falls just outside and the list is empty.
    c.members("dirty_block_log upper bound exclusive",
              fmt("{\"cmd\":\"dirty_block_log\",\"id\":116,\"target_lo\":\"0x0\",\"target_hi\":%u}", s_block.target),
              fmt("{\"target_hi\":\"0x%08X\",\"entries\":[],\"emitted\":0}", s_block.target));
    c.members("dirty_flow_log", "{\"cmd\":\"dirty_flow_log\",\"id\":117,\"target_lo\":\"80010000\"}",
              "{\"total\":0,\"available\":0,\"target_lo\":\"0x80010000\",\"entries\":[],\"emitted\":0}");
    // A changed_only value other than 0 is shown as 1.
    c.members("dirty_insn_log", "{\"cmd\":\"dirty_insn_log\",\"id\":118,\"changed_only\":5}",
              "{\"total\":0,\"available\":0,\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0xFFFFFFFF\",\"changed_only\":1,\"entries\":[],"
              "\"emitted\":0}");
    // The whole expected file: an array with one record and a newline at the end. It is compared
    // as text too, so the member order and the missing spaces matter.
    const std::string file = "[" + fmt("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                                       "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\","
                                       "\"sp\":\"0x%08X\",\"frame\":%u}",
                                       static_cast<unsigned long long>(s_block.seq), s_block.target, s_block.ra, s_block.a0,
                                       s_block.a1, s_block.a2, s_block.a3, s_block.t0, s_block.t1, s_block.t2, s_block.sp,
                                       s_block.frame) + "]\n";
    // Adds a case that checks the reply and then the file it names. The path is relative to s_dir,
    // the process's current directory.
    auto file_case = [&](const std::string& name, const std::string& send, const std::string& expect, const std::string& path,
                         const std::string& content) {
        c.raw("{\"kind\":\"file\",\"name\":" + js(name) + ",\"send\":" + js(send) + ",\"expect\":{" + expect +
              "},\"file\":" + js(path) + ",\"content\":" + js(content) + ",\"text\":" + js(content) + "}");
    };
    file_case("dirty_block_dump_file default name", "{\"cmd\":\"dirty_block_dump_file\",\"id\":120}",
              "\"file\":\"dirty_block_log.json\",\"entries\":1", "dirty_block_log.json", file);
    file_case("dirty_block_dump_file named", "{\"cmd\":\"dirty_block_dump_file\",\"id\":120,\"path\":\"blk.json\"}",
              "\"file\":\"blk.json\",\"entries\":1", "blk.json", file);
    file_case("dirty_insn_dump_file", "{\"cmd\":\"dirty_insn_dump_file\",\"id\":119}",
              "\"file\":\"dirty_insn_log.json\",\"entries\":0", "dirty_insn_log.json", "[]\n");
    for (const char* bad : {"../blk.json", "/tmp/blk_abs.json", "a/../../blk.json"})
        c.add(std::string("dirty_block_dump_file refused ") + bad,
              std::string("{\"cmd\":\"dirty_block_dump_file\",\"id\":120,\"path\":\"") + bad + "\"}", err("refused path"));
    // The path itself is allowed, so this gets past the path rule and fails at opening: missing
    // folders are not created.
    c.add("dirty_insn_dump_file into a missing folder", "{\"cmd\":\"dirty_insn_dump_file\",\"id\":119,\"path\":\"no/such/x.json\"}",
          err("open failed"));
}

// ---- the translation report and the widescreen margin override
void xlate_ws_cases(Cases& c)
{
    // One megabyte, static to keep it off the stack. The same buffer serves the three reports,
    // since each is copied into a string before the next is made.
    static char report[1 << 20];
    for (const char* sub : {"stats", "todo", "glyph"}) {
        const size_t n = text_xlate_debug_json(sub, report, sizeof report);
        const std::string text(report, n);
        // "stats" is requested without a sub member, which pins it down as the default. A report
        // is JSON already, so it is pasted in as a value; an empty one is expected as null.
        c.members(std::string("xlate ") + sub,
                  std::strcmp(sub, "stats") == 0 ? std::string("{\"cmd\":\"xlate\",\"id\":10}")
                                                 : fmt("{\"cmd\":\"xlate\",\"id\":10,\"sub\":\"%s\"}", sub),
                  "{\"xlate\":" + (text.empty() ? std::string("null") : text) + "}", "\"lines\":1");
    }
    // Sets the override, notes the margins it produces, and clears it again, so the server starts
    // from the cleared state when the client sends the same two steps. The activation margin of
    // the second case is read while the override is -1.
    gpu_ws_set_margin_override(12);
    const int32_t m12 = psx_ws_x_margin();
    const uint32_t a12 = psx_ws_activation_margin();
    gpu_ws_set_margin_override(-1);
    const int32_t m = psx_ws_x_margin();
    c.add("ws_margin forced", "{\"cmd\":\"ws_margin\",\"id\":36,\"value\":12}",
          fmt("\"override\":12,\"x_margin\":%d,\"activation_margin\":%u,\"active\":%d", m12, a12, m12 != 0));
    c.add("ws_margin cleared", "{\"cmd\":\"ws_margin\",\"id\":36,\"value\":-1}",
          fmt("\"override\":-1,\"x_margin\":%d,\"activation_margin\":%u,\"active\":%d", m, psx_ws_activation_margin(), m != 0));
    // A missing value, one below -1 and one that is no number are refused with the same text.
    for (const char* bad : {"", ",\"value\":-2", ",\"value\":\"x\""})
        c.add(std::string("ws_margin bad value") + bad, std::string("{\"cmd\":\"ws_margin\",\"id\":36") + bad + "}",
              err("missing value (>=0 to force, -1 to clear)"));
}

// Runs the client on the cases while this thread serves the server; the guest is held.
void serve_client(const std::string& cases)
{
    // The server answers only while it is polled, and running the client blocks until it exits.
    // Doing both on one thread would leave the client waiting for a reply until its 300-second
    // limit, so the client gets a thread of its own.
    std::atomic<bool> done{false};
    std::thread t([&] {
        const std::string port = std::to_string(s_port), dir = s_dir.string();
        // The pointers refer to strings that live in this lambda, or in the caller for cases,
        // until the process has ended. The list must end with a null pointer.
        const char* argv[] = {PYTHON3_BIN, DEBUG_CLIENT_PY, port.c_str(), cases.c_str(), dir.c_str(), nullptr};
        std::vector<char> out(1 << 16);
        s_client_rc = psx_platform_run(argv, nullptr, 300.0, out.data(), out.size());
        s_client_out = out.data();
        // Set last, after the exit code and the output are stored, because it ends the polling
        // loop.
        done = true;
    });
    while (!done) {
        debug_server_poll();
        // A short pause keeps the loop from taking a whole core while the replies stay quick.
        usleep(50);
    }
    // Needed before the results are read, and before t goes out of scope: destroying a thread that
    // has not been joined ends the program.
    t.join();
}

void session()
{
    // All families collect their expected values before the client sends its first request, so a
    // clear or reset sent for one family can't disturb what another has read. A failed ASSERT
    // leaves just its own function: the session goes on with the rows gathered up to there.
    Cases c;
    sio_cases(c);
    thread_cases(c);
    evcb_cases(c);
    wtrace_cases(c);
    spu_cases(c);
    fntrace_cases(c);
    card_cases(c);
    dirty_cases(c);
    xlate_ws_cases(c);
    serve_client(c.write("devices.json"));
    // A freeze dump taken now (the guest still held) holds the same last block.
    s_freeze_ok = freeze_dump_write(1, s_frame_count, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // The dump's full name is not known here, so it is found by its prefix.
    for (const auto& e : std::filesystem::directory_iterator(s_dir))
        if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) {
            std::ifstream f(e.path());
            s_freeze_text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
    // So does the run report.
    s_report_ok = psx_crash_trace_dump("debug devices test", nullptr);
    std::ifstream r(s_dir / "psx_last_run_report.json");
    s_report_text.assign(std::istreambuf_iterator<char>(r), std::istreambuf_iterator<char>());
}

// Called at each VBLANK on the thread that runs the guest. The guest stands still as long as this
// function has not returned, and that is what holds it during a client session.
void on_vblank(uint64_t)
{
    debug_server_record_frame();
    // The first session arms the traces at frame 140 and the second reads them at 150; the ten
    // frames in between are what fills them.
    if (!s_armed && s_frame_count >= kArmFrame) {
        s_armed = true;
        Cases c;
        fntrace_arm_cases(c);
        serve_client(c.write("arm.json"));
        s_arm_rc = s_client_rc;
        s_arm_out = s_client_out;
    }
    if (!s_served && s_frame_count >= kSessionFrame) {
        s_served = true;
        session();
        // Ends the run once the cases are done; without it the boot would go on to its cycle
        // limit.
        psx_request_return_to_lobby();
    }
}

// The boot and both client sessions happen once, in SetUpTestSuite. The tests only look at the
// results left in the file's variables, so they don't depend on each other's order.
class DebugServerDevices : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = test_files::fresh_temp_dir("psx_dbgdev_", "server");
        std::filesystem::current_path(s_dir);  // files the commands write land here
        std::filesystem::create_directories(s_dir / "cards");
        // A quote and a backslash in the card's file name: mc_status must escape them; a byte that
        // begins no UTF-8 sequence (0xFF) beside a whole two-byte character, which the reply must
        // keep valid UTF-8 (U+FFFD for the byte); then control bytes (six characters each once
        // escaped) up to 1,021 characters of escaped text, and three-byte characters: the cut at
        // 1,023 characters falls before the first of them, never inside it.
        std::string name = (s_dir / "cards").string() + "/ca\"rd\\1\xFF\xC3\xA9";
        // Escaped length: the quote and the backslash take two characters, 0xFF three (U+FFFD).
        const size_t head = name.size() + 2 + 2;
        // Each control byte takes six characters in the reply, and the remainder is filled with
        // 'a'. With a head of 100, 921 / 6 gives 153 control bytes and 3 letters: 100 + 3 + 918 =
        // 1,021. The temporary path must keep the head at 1,021 or less, because the subtraction
        // is unsigned.
        const size_t controls = (1021 - head) / 6;
        name += std::string(1021 - head - 6 * controls, 'a') + std::string(controls, '\x01');
        // Copied before the three-byte characters and the extension are added, since the reply is
        // cut ahead of them.
        s_card_shown = name;
        s_card_shown.replace(s_card_shown.find('\xFF'), 1, "\xEF\xBF\xBD");
        // Static, so that the pointer handed over in paths stays valid after this function
        // returns. Slot 1 gets no path, which the cases for a slot without a card rely on.
        static const std::string card = name + "\xE2\x82\xAC\xE2\x82\xAC.mcd";
        MemcardSlotPaths paths{card.c_str(), 1, nullptr, 0};
        memcard_init_slots((s_dir / "cards").c_str(), &paths);
        // The port depends on the process id, so test processes running side by side seldom try
        // the same one, and a taken port leads to another try. Ports lie in 20000 to 49999:
        // process 1000 starts with 31000 and goes on with 31137.
        for (unsigned attempt = 0; attempt < 50 && !debug_server_running(); ++attempt)
            debug_server_init(static_cast<int>(20000 + (getpid() * 11 + attempt * 137) % 30000));
        s_port = debug_server_bound_port();
        // Static because the server keeps being used with this CPU state until TearDownTestSuite
        // takes the pointer back.
        static CPUState ctx;
        BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
        // A backstop: if the sessions are not reached, the run still ends and the test reports
        // that it was not served.
        o.cycle_limit = 12'000'000'000ull;
        // The audio cases need rendered frames; without the pump tap 0 would stay below the 200
        // they ask for.
        o.audio_pump = true;
        o.on_vblank = on_vblank;
        // Has to come before the run, as evcb_cases() reads the registers through the server's CPU
        // pointer while the boot is still going on.
        debug_server_set_cpu(&ctx);
        result = boot_harness_run(&ctx, o);
    }
    static void TearDownTestSuite()
    {
        // The server is stopped before its CPU pointer is taken away, and the process leaves the
        // folder before it is deleted, so the current directory does not vanish under it.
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
    // The checks go from cause to effect: no port, no boot, no session, then the client's own
    // verdict. Its output is attached because it names the cases that failed.
    ASSERT_NE(s_port, 0u) << "no port could be bound";
    ASSERT_TRUE(result.activated);
    ASSERT_TRUE(s_served) << "frames " << result.frames;
    EXPECT_EQ(s_arm_rc, 0) << s_arm_out;
    EXPECT_EQ(s_client_rc, 0) << s_client_out;
    std::printf("%s", s_client_out.c_str());
}

TEST_F(DebugServerDevices, FreezeDumpAndRunReportHoldTheLastDirtyBlock)
{
    ASSERT_TRUE(s_served);
    ASSERT_EQ(s_freeze_ok, 1);
    ASSERT_EQ(s_report_ok, 1);
    // The report is searched as text, so the spacing must match exactly: spaces after the outer
    // colons, none inside the entry. Comparing up to ra is enough to identify the record.
    const std::string tail = fmt("\"dirty_block_tail\": {\"total\": %llu, \"count\": 1, \"entries\": [{\"seq\":%llu,"
                                 "\"target\":\"0x%08X\",\"ra\":\"0x%08X\"",
                                 static_cast<unsigned long long>(s_block_total), static_cast<unsigned long long>(s_block.seq),
                                 s_block.target, s_block.ra);
    EXPECT_NE(s_report_text.find(tail), std::string::npos) << tail;
    // The freeze dump holds the same record under another name and without spaces, so it needs its
    // own search text.
    const std::string want = fmt("\"dirty_block\":[{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\"",
                                 static_cast<unsigned long long>(s_block.seq), s_block.target, s_block.ra);
    EXPECT_NE(s_freeze_text.find(want), std::string::npos) << want;
}

}  // namespace
