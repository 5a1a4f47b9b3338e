// The server's life and its wire: the listener, the I/O thread that reads one request line per
// connection and hands it to the emulation thread, the poll that runs the handler there, and the
// reply buffer the handlers append to.
//
// Requests carry a sequence number inside the server: the I/O thread sends only the reply made
// for its own request, so a reply that comes too late for a client that gave up is dropped
// instead of reaching the next one, and a request the emulation thread is still running is never
// replaced by a newer one. The I/O thread sends with the mutex released, so a slow client never
// holds the emulation thread in its poll.
//
// One connection is served at a time, so no client may hold the others: a request line has one
// deadline as a whole (the first byte within 250 ms, the whole line within 1 s of the accept),
// the read-away after the reply has one as well, and a client past either is closed. The stop
// shuts the connection being served down, which wakes the I/O thread wherever it waits on it.
#include "diagnostics/server/debug_server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "core/timing/cycles.h"
#include "core/exec/lockstep.h"
#include "core/exec/fntrace.h"
#include "diagnostics/fatal.h"
#include "platform/env.h"
#include "platform/host_clock.h"
#include "platform/net/socket.h"

namespace {

constexpr size_t kReqBuf = DEBUG_SERVER_LINE_MAX + 1;
constexpr size_t kRespInitial = 65536;
constexpr size_t kRespMax = 64u << 20;
// A client that sends nothing at all within this wait is dropped, so that silent connections
// ahead in the queue cost the ones behind them little; one that started has until the line
// deadline for the rest.
constexpr unsigned kFirstByteMs = 250;
constexpr unsigned kLineMs = 1000;
// After the reply: what the client still sends is read away for at most this long in all, and
// a pause this long ends it early.
constexpr unsigned kDrainMs = 1000, kDrainQuietMs = 200;
constexpr int kWaitSlices = 30;
constexpr char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
constexpr char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

// I/O states: idle, request pending, reply ready, reply being sent (the mutex is free meanwhile).
enum : int { kIdle = 0, kPending = 1, kReady = 2, kSending = 3 };

int s_port = DEBUG_SERVER_DEFAULT_PORT;
std::atomic<PsxSocket> s_listen{PSX_SOCKET_INVALID};
int s_listen_err = 0;
unsigned s_bound_port = 0;

std::mutex* s_io_mutex = nullptr;  // exists once a server started; poll tests the pointer first
std::condition_variable s_io_req_cv, s_io_resp_cv;
char s_io_req[kReqBuf];
std::atomic<int> s_io_state{kIdle};
std::atomic<int> s_io_running{0};
std::thread s_io_thread;
uint64_t s_req_seq = 0;   // sequence of the request in s_io_req
uint64_t s_busy_seq = 0;  // request the emulation thread is running (0 = none)
uint64_t s_resp_seq = 0;  // request the reply buffer belongs to

uint8_t s_in_command = 0;
char* s_resp_buf = nullptr;
size_t s_resp_len = 0, s_resp_cap = 0;
size_t s_resp_limit = kRespMax;  // the reply cap (tests lower it)
bool s_resp_dropped = false;     // a line of the current reply did not fit
std::atomic<uint64_t> s_tcp_send_stall_ms{0};
std::atomic<unsigned> s_line_ms{kLineMs};

// The connection the I/O thread serves, for the stop to shut down (the I/O thread alone closes it).
std::mutex s_client_mutex;
PsxSocket s_client = PSX_SOCKET_INVALID;

void client_begin(PsxSocket c)
{
    std::lock_guard<std::mutex> lk(s_client_mutex);
    s_client = c;
    if (!s_io_running.load()) psx_net_shutdown_both(c);  // the stop came first: do not wait on it
}

void client_end(PsxSocket c)
{
    {
        std::lock_guard<std::mutex> lk(s_client_mutex);
        s_client = PSX_SOCKET_INVALID;
    }
    psx_net_close(c);
}

// Milliseconds left until deadline_ms, 0 when it passed.
unsigned ms_left(uint64_t deadline_ms)
{
    const uint64_t now = dbgsrv::host_ms();
    return now < deadline_ms ? static_cast<unsigned>(deadline_ms - now) : 0u;
}

void append(const char* text, size_t n)
{
    if (s_resp_len + n + 2 > s_resp_limit) {
        s_resp_dropped = true;
        return;
    }
    if (s_resp_len + n + 2 > s_resp_cap) {
        size_t cap = s_resp_cap ? s_resp_cap : kRespInitial;
        while (s_resp_len + n + 2 > cap) cap *= 2;
        if (cap > s_resp_limit) cap = s_resp_limit;
        char* b = static_cast<char*>(std::realloc(s_resp_buf, cap));
        if (!b) {
            s_resp_dropped = true;
            return;
        }
        s_resp_buf = b;
        s_resp_cap = cap;
    }
    std::memcpy(s_resp_buf + s_resp_len, text, n);
    s_resp_buf[s_resp_len + n] = '\n';
    s_resp_buf[s_resp_len + n + 1] = 0;
    s_resp_len += n + 1;
}

uint64_t send_all_blocking(PsxSocket s, const char* data, size_t length)
{
    const uint64_t t0 = dbgsrv::host_ms();
    psx_net_set_blocking(s, 1);
    psx_net_set_send_timeout(s, 2000);
    size_t done = 0;
    while (done < length) {
        const size_t piece = length - done < (1u << 20) ? length - done : (1u << 20);
        const long n = psx_net_send(s, data + done, piece);
        starvation_watchdog_heartbeat();
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        if (dbgsrv::host_ms() - t0 > 15000) break;
    }
    const uint64_t ms = dbgsrv::host_ms() - t0;
    s_tcp_send_stall_ms.fetch_add(ms, std::memory_order_relaxed);
    return ms;
}

// Reads one line. Returns its length (the terminator stored), or -1 when the peer closed, the
// read failed or the deadline passed before a line feed. A full buffer without a line feed is
// taken as the line.
long read_line(PsxSocket c, char* buf)
{
    const uint64_t t0 = dbgsrv::host_ms();
    const uint64_t first_by = t0 + kFirstByteMs, line_by = t0 + s_line_ms.load(std::memory_order_relaxed);
    size_t len = 0;
    for (;;) {
        const unsigned left = ms_left(len == 0 && first_by < line_by ? first_by : line_by);
        if (left == 0) return -1;
        psx_net_set_recv_timeout(c, left);
        const long n = psx_net_recv(c, buf + len, DEBUG_SERVER_LINE_MAX - len);
        if (n <= 0) return -1;
        const char* lf = static_cast<const char*>(std::memchr(buf + len, '\n', static_cast<size_t>(n)));
        len += static_cast<size_t>(n);
        if (lf) {
            len = static_cast<size_t>(lf - buf);
            break;
        }
        if (len >= DEBUG_SERVER_LINE_MAX) break;
    }
    if (len > 0 && buf[len - 1] == '\r') --len;
    buf[len] = 0;
    return static_cast<long>(len);
}

// After the reply: end the sending side and read away what the client still sends (the rest of an
// over-long line, bytes after the line feed) until it closes, so closing here does not reset the
// connection before the client read the reply. A client that keeps its end open costs 200 ms, one
// that keeps sending at most 1 s.
void finish_connection(PsxSocket c)
{
    psx_net_shutdown_send(c);
    {
        const uint64_t drain_by = dbgsrv::host_ms() + kDrainMs;
        char sink[4096];
        size_t total = 0;
        while (total < (1u << 20)) {
            const unsigned left = ms_left(drain_by);
            if (left == 0) break;
            psx_net_set_recv_timeout(c, left < kDrainQuietMs ? left : kDrainQuietMs);
            const long n = psx_net_recv(c, sink, sizeof sink);
            if (n <= 0) break;
            total += static_cast<size_t>(n);
        }
    }
    client_end(c);
}

void serve_connection(PsxSocket c, char* line)
{
    client_begin(c);
    psx_net_set_blocking(c, 1);
    if (read_line(c, line) < 0) {
        client_end(c);
        return;
    }
    if (std::strstr(line, "\"ping\"")) {
        send_all_blocking(c, kPong, sizeof kPong - 1);
        finish_connection(c);
        return;
    }
    std::unique_lock<std::mutex> lk(*s_io_mutex);
    int slices = 0;
    // Wait while the emulation thread still runs an earlier request (its reply is not ours).
    while (s_busy_seq != 0 && s_io_running.load() && slices < kWaitSlices) {
        if (s_io_resp_cv.wait_for(lk, std::chrono::milliseconds(1000)) == std::cv_status::timeout) ++slices;
    }
    bool answered = false;
    if (s_busy_seq == 0 && s_io_running.load()) {
        std::memcpy(s_io_req, line, std::strlen(line) + 1);
        const uint64_t seq = ++s_req_seq;
        s_io_state.store(kPending, std::memory_order_release);
        s_io_req_cv.notify_all();
        while (!(s_io_state.load() == kReady && s_resp_seq == seq) && s_io_running.load() && slices < kWaitSlices) {
            if (s_io_resp_cv.wait_for(lk, std::chrono::milliseconds(1000)) == std::cv_status::timeout) ++slices;
        }
        if (s_io_state.load() == kReady && s_resp_seq == seq) {
            s_io_state.store(kSending);
            const size_t n = s_resp_len;
            lk.unlock();
            if (n) send_all_blocking(c, s_resp_buf, n);
            lk.lock();
            s_io_state.store(kIdle);
            answered = true;
        }
    }
    lk.unlock();
    if (!answered) send_all_blocking(c, kBusy, sizeof kBusy - 1);
    finish_connection(c);
}

void io_thread_main()
{
    pthread_setname_np(pthread_self(), "psx-dbg-io");
    static char line[kReqBuf];
    while (s_io_running.load()) {
        const PsxSocket l = s_listen.load();
        if (l == PSX_SOCKET_INVALID) break;
        const PsxSocket c = psx_net_accept(l);
        if (c == PSX_SOCKET_INVALID) {
            if (!s_io_running.load()) break;
            psx_platform_sleep_ns(5'000'000);
            continue;
        }
        serve_connection(c, line);
    }
}

// Bare command: the first 63 characters without trailing blanks and carriage returns.
void command_name(const char* req, char* name)
{
    if (json_get_str(req, "cmd", name, 64)) return;
    size_t n = std::strlen(req);
    if (n > 63) n = 63;
    std::memcpy(name, req, n);
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\r')) --n;
    name[n] = 0;
}

// Quit: the I/O thread sends the reply of this request first (the wait runs here, on the
// emulation thread, never on the thread that sends); then the server stops and the process ends
// through the normal exit path, whose handlers write the run report.
void quit_after_reply(uint64_t seq);

void env_switches()
{
    const char* rf = psx_env_get("PSX_RECORD_FRAME");
    if (rf && *rf) debug_server_recorder_arm(std::strtoll(rf, nullptr, 0));
    const char* rw = psx_env_get("PSX_READ_WATCH");
    if (rw && *rw) {
        char t[64];
        std::snprintf(t, sizeof t, "%s", rw);
        char* comma = std::strchr(t, ',');
        uint32_t lo = 0, hi = 0;
        if (comma) {
            *comma = 0;
            lo = static_cast<uint32_t>(std::strtoul(t, nullptr, 0));
            hi = static_cast<uint32_t>(std::strtoul(comma + 1, nullptr, 0));
        } else {
            lo = static_cast<uint32_t>(std::strtoul(t, nullptr, 0));
        }
        debug_server_set_read_watch_range(lo, hi);
    }
    const char* zr = psx_env_get("PSX_ZR_INTRO_PROBE");
    const char* pp = psx_env_get("PSX_PC_PROBE");
    const bool zr_on = zr && *zr && *zr != '0';
    const bool pp_on = pp && *pp;
    if (zr_on || pp_on) {
        pc_probe_clear();
        if (zr_on) {
            switch (std::strtol(zr, nullptr, 0)) {
            case 2: pc_probe_arm_zr_intro_ot_defaults(); break;
            case 3: pc_probe_arm_zr_intro_wood_defaults(); break;
            case 4: pc_probe_arm_zr_intro_depth_defaults(); break;
            case 5: pc_probe_arm_zr_intro_wood_dl_defaults(); break;
            default: pc_probe_arm_zr_intro_defaults(); break;
            }
        }
        if (pp_on) pc_probe_parse_list(pp);
        if (pc_probe_count() > 0) pc_probe_set_armed(1);
        if (pc_probe_count() > 0) std::printf("psxvarnok: pc_probe armed (%d pcs)\n", pc_probe_count());
    }
}

}  // namespace

namespace dbgsrv {

uint64_t host_ms() { return psx_platform_monotonic_ns() / 1'000'000u; }

size_t reply_room()
{
    const size_t used = s_resp_len + 2;
    return used < s_resp_limit ? s_resp_limit - used : 0;
}

bool reply_fits(size_t bytes) { return bytes + kReplyCloseReserve <= reply_room(); }

void set_reply_limit(size_t bytes) { s_resp_limit = bytes >= 1024 && bytes <= kRespMax ? bytes : kRespMax; }

void set_line_deadline(unsigned ms) { s_line_ms.store(ms ? ms : kLineMs, std::memory_order_relaxed); }

}  // namespace dbgsrv

extern "C" {

void debug_server_init(int port)
{
    if (s_listen.load() != PSX_SOCKET_INVALID) return;  // already running
    if (port > 0) s_port = port;
    env_switches();
    psx_net_startup();
    int err = 0;
    const PsxSocket s = psx_net_tcp_socket(&err);
    if (s == PSX_SOCKET_INVALID) {
        s_listen_err = err;
        std::printf("psxvarnok: debug server socket() FAILED\n");
        return;
    }
    psx_net_set_reuse(s);
    if ((err = psx_net_bind_loopback(s, static_cast<unsigned>(s_port))) != 0) {
        s_listen_err = err;
        std::printf("psxvarnok: debug server bind(%d) FAILED\n", s_port);
        psx_net_close(s);
        return;
    }
    if ((err = psx_net_listen(s, 16)) != 0) {
        s_listen_err = err;
        psx_net_close(s);
        return;
    }
    s_listen_err = 0;
    s_bound_port = psx_net_local_port(s);
    s_listen.store(s);
    std::printf("psxvarnok: debug server LISTENING on 127.0.0.1:%d\n", s_port);
    std::fflush(stdout);
    dbgsrv::phase_sampler_start();
    dbgsrv::trace_buffers_alloc();  // before the first request can arrive
    if (!s_io_mutex) s_io_mutex = new std::mutex;
    if (!s_resp_buf) {
        s_resp_buf = static_cast<char*>(std::malloc(kRespInitial));
        s_resp_cap = s_resp_buf ? kRespInitial : 0;
    }
    {
        std::lock_guard<std::mutex> lk(*s_io_mutex);
        s_io_state.store(kIdle);
        s_busy_seq = 0;
    }
    if (s_resp_buf) {
        s_io_running.store(1);
        try {
            s_io_thread = std::thread(io_thread_main);
        } catch (...) {
            s_io_running.store(0);
        }
    }
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    dbgsrv::fn_filter_from_env(psx_env_get("PSX_FN_FILTER"));
    dbgsrv::trace_defaults_reset();
    dbgsrv::wtrace_ranges_changed();
    dbgsrv::recorder_reset();
    debug_server_set_active(1);  // the trace hooks record from now on
}

void debug_server_poll(void)
{
    starvation_watchdog_heartbeat();
    if (!s_io_mutex || s_in_command) return;
    if (s_io_state.load(std::memory_order_acquire) != kPending) return;
    static char req[kReqBuf];
    uint64_t seq;
    {
        std::lock_guard<std::mutex> lk(*s_io_mutex);
        if (s_io_state.load() != kPending || s_busy_seq != 0) return;
        std::memcpy(req, s_io_req, kReqBuf);
        seq = s_req_seq;
        s_busy_seq = seq;
    }
    s_resp_len = 0;
    s_resp_dropped = false;
    if (s_resp_buf) s_resp_buf[0] = 0;
    s_in_command = 1;
    if (req[0]) {
        char name[64];
        command_name(req, name);
        const int id = json_get_int(req, "id", 0);
        if (dbgsrv::Handler h = dbgsrv::find_command(name)) {
            ls_suppress_begin();
            h(id, req);
            ls_suppress_end();
        } else {
            send_error(id, "unknown command");
        }
        if (s_resp_dropped) {
            // A handler that did not stop at the cap itself: a cut reply is no JSON, so the
            // client gets an error that says so instead.
            s_resp_len = 0;
            s_resp_dropped = false;
            debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"reply over the size cap\",\"truncated\":true}", id);
        }
    }
    s_in_command = 0;
    {
        std::lock_guard<std::mutex> lk(*s_io_mutex);
        s_busy_seq = 0;
        s_resp_seq = seq;
        // A newer request posted meanwhile stays pending; this reply then belongs to nobody.
        if (s_io_state.load() == kPending && s_req_seq == seq) s_io_state.store(kReady, std::memory_order_release);
        s_io_resp_cv.notify_all();
    }
    if (dbgsrv::s_quit_requested) quit_after_reply(seq);
}

}

namespace {
void quit_after_reply(uint64_t seq)
{
    {
        // The reply is out once the I/O thread took it (ready -> sending) and went back to idle.
        std::unique_lock<std::mutex> lk(*s_io_mutex);
        for (int slices = 0; s_io_running.load() && slices < 50; ++slices) {
            const int st = s_io_state.load();
            if (s_resp_seq == seq && st != kReady && st != kSending) break;
            s_io_resp_cv.wait_for(lk, std::chrono::milliseconds(100));
        }
    }
    psx_crash_trace_set_exit_origin("tcp_quit");
    debug_server_shutdown();
    std::fflush(nullptr);
    std::exit(0);
}
}  // namespace

extern "C" {

int debug_server_running(void) { return s_listen.load() != PSX_SOCKET_INVALID; }
unsigned debug_server_bound_port(void) { return debug_server_running() ? s_bound_port : 0; }
int debug_server_is_connected(void) { return 0; }

void debug_server_get_status(int* running, int* port, int* last_error)
{
    if (running) *running = debug_server_running();
    if (port) *port = s_port;
    if (last_error) *last_error = s_listen_err;
}

uint64_t debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms.load(std::memory_order_relaxed); }
uint32_t debug_server_get_tcp_drops(void) { return 0; }

void debug_server_shutdown(void)
{
    debug_server_set_active(0);
    s_io_running.store(0);
    const PsxSocket l = s_listen.exchange(PSX_SOCKET_INVALID);
    if (l != PSX_SOCKET_INVALID) psx_net_shutdown_both(l);
    if (s_io_thread.joinable()) {
        {
            // A client the I/O thread reads from, sends to or drains: its wait ends at once.
            std::lock_guard<std::mutex> lk(s_client_mutex);
            if (s_client != PSX_SOCKET_INVALID) psx_net_shutdown_both(s_client);
        }
        {
            std::lock_guard<std::mutex> lk(*s_io_mutex);
            s_io_resp_cv.notify_all();
        }
        s_io_thread.join();
    }
    if (l != PSX_SOCKET_INVALID) psx_net_close(l);
    s_bound_port = 0;
    psx_net_cleanup();
}

void debug_server_send_line(const char* text)
{
    if (!s_in_command || !text) return;
    append(text, std::strlen(text));
}

void debug_server_send_fmt(const char* format, ...)
{
    if (!s_in_command) return;
    static char buf[65536];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof buf) {
        append(buf, static_cast<size_t>(n));
        return;
    }
    char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (!big) return;
    va_start(ap, format);
    std::vsnprintf(big, static_cast<size_t>(n) + 1, format, ap);
    va_end(ap);
    append(big, static_cast<size_t>(n));
    std::free(big);
}

}
