// The compile job and the code provider: starts the external compile command as a child process
// tree (argument vector, explicit environment, own process group), reads its output for the
// PSX_SHARD_PUBLISHED / PSX_SHARD_RESULT lines, prepares every announced shard on a thread of its
// own and binds it on the main thread's poll, and backs off after failed runs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "overlay/overlay.h"
#include "overlay/overlay_internal.h"
#include "platform/host_clock.h"
#include "platform/job.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace overlay {

namespace {

uint64_t (*s_test_clock)(void) = nullptr;

}  // namespace

uint64_t overlay_now_ms()
{
    if (s_test_clock) return s_test_clock();
    return psx_platform_monotonic_ns() / 1000000ull;
}

namespace {

constexpr size_t kTail = 8192;
constexpr size_t kLine = 1024;
constexpr int kRawQueueCap = 256;

struct PublishedShard {
    PublishedShard* next;
    void* prepared;
    char path[768];
};

std::string s_cmd, s_cwd, s_job_cache_dir, s_captures;
std::vector<std::string> s_argv;
char s_degraded[600];
std::atomic<int> s_state{0}; // 0 idle, 1 running, 2 done
char s_out[kTail];
size_t s_out_len = 0;
char s_child_line[kLine];
size_t s_child_line_len = 0;
bool s_child_line_overflow = false;
int s_exit_code = -1;
uint32_t s_runs = 0, s_fails = 0, s_consecutive_fails = 0, s_rescans = 0;
bool s_reported_broken = false;
uint64_t s_retry_not_before_ms = 0;
uint32_t s_shard_ok = 0, s_shard_fail = 0, s_shard_skipped = 0, s_shard_fail_total = 0;
int s_shard_result_seen = 0;
long s_proc = -1; // the job's leader while its output is read
long s_job = -1;  // the job's process group until the run is finished
// Never destroyed: a run may still be going when the process ends without a shutdown.
std::thread& s_prepare_thread = *new std::thread;
std::thread& s_watch_thread = *new std::thread;
bool s_prepare_live = false, s_watch_live = false;
PublishedShard *s_publish_raw_head = nullptr, *s_publish_raw_tail = nullptr;
PublishedShard *s_publish_ready_head = nullptr, *s_publish_ready_tail = nullptr;
int s_publish_raw_count = 0;
uint32_t s_publish_ready_count = 0, s_publish_preparing = 0;
bool s_publish_commit_active = false, s_publish_input_done = false, s_publish_stop = false;
uint32_t s_publish_drops_run = 0, s_publish_parse_fail_run = 0, s_publish_load_fail_run = 0,
         s_publish_ready_highwater = 0, s_publish_prepare_count = 0, s_publish_prepare_fail = 0,
         s_publish_prepare_retry = 0, s_publish_prepare_giveup = 0;
uint64_t s_publish_prepare_total_us = 0, s_publish_prepare_max_us = 0, s_publish_prepare_last_us = 0;
std::mutex* s_out_lock = nullptr;
std::condition_variable* s_publish_cv = nullptr;
int s_out_lock_init = 0;

void autocompile_set_degraded(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void autocompile_set_degraded(const char* fmt, ...)
{
    if (s_degraded[0]) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_degraded, sizeof s_degraded, fmt, ap);
    va_end(ap);
}

// Shell-style splitting without a shell: blanks separate words, single quotes keep everything,
// double quotes keep everything but backslash escapes of " \ $ `, a backslash outside quotes
// takes the next byte as it is. False for an unfinished quote or escape.
bool split_command(const std::string& c, std::vector<std::string>& out)
{
    out.clear();
    std::string w;
    bool in_word = false;
    for (size_t i = 0; i < c.size(); ++i) {
        const char ch = c[i];
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
            if (in_word) out.push_back(w);
            w.clear();
            in_word = false;
        } else if (ch == '\'') {
            const size_t e = c.find('\'', i + 1);
            if (e == std::string::npos) return false;
            w.append(c, i + 1, e - i - 1);
            i = e;
            in_word = true;
        } else if (ch == '"') {
            size_t j = i + 1;
            for (; j < c.size() && c[j] != '"'; ++j) {
                if (c[j] == '\\' && j + 1 < c.size() && std::strchr("\"\\$`", c[j + 1])) ++j;
                w += c[j];
            }
            if (j >= c.size()) return false;
            i = j;
            in_word = true;
        } else if (ch == '\\') {
            if (i + 1 >= c.size()) return false;
            w += c[++i];
            in_word = true;
        } else {
            w += ch;
            in_word = true;
        }
    }
    if (in_word) out.push_back(w);
    return true;
}

bool parse_shard_result(const char* line)
{
    unsigned ok = 0, failed = 0, skipped = 0;
    int n = -1;
    if (std::sscanf(line, "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u%n", &ok, &failed, &skipped, &n) != 3 || n < 0)
        return false;
    const char* p = line + n;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (*p) {
        if (blank(*p)) {
            ++p;
            continue;
        }
        const char* name = p;
        while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') ++p;
        if (p == name || *p != '=') return false;
        ++p;
        const char* digits = p;
        while (*p >= '0' && *p <= '9') ++p;
        if (p == digits || (*p && !blank(*p))) return false;
    }
    s_shard_ok = ok;
    s_shard_fail = failed;
    s_shard_skipped = skipped;
    s_shard_result_seen = 1;
    return true;
}

// One finished output line, under the lock.
void take_line()
{
    if (s_child_line_overflow) {
        ++s_publish_parse_fail_run;
    } else {
        s_child_line[s_child_line_len] = 0;
        const char* l = s_child_line;
        if (std::strncmp(l, "PSX_SHARD_RESULT ", 17) == 0) {
            parse_shard_result(l);
        } else if (std::strncmp(l, "PSX_SHARD_PUBLISHED ", 20) == 0 && l[20]) {
            const size_t n = std::strlen(l + 20);
            auto* e = n < 768 && s_publish_raw_count < kRawQueueCap ? new (std::nothrow) PublishedShard{} : nullptr;
            if (n >= 768) {
                ++s_publish_parse_fail_run;
            } else if (!e) {
                ++s_publish_drops_run;
            } else {
                std::memcpy(e->path, l + 20, n + 1);
                if (s_publish_raw_tail) s_publish_raw_tail->next = e;
                else s_publish_raw_head = e;
                s_publish_raw_tail = e;
                ++s_publish_raw_count;
                s_publish_cv->notify_all();
            }
        }
    }
    s_child_line_len = 0;
    s_child_line_overflow = false;
}

void tail_append(const char* b, size_t n)
{
    if (n >= kTail) {
        std::memcpy(s_out, b + n - kTail, kTail);
        s_out_len = kTail;
        return;
    }
    if (s_out_len + n > kTail) {
        const size_t drop = s_out_len + n - kTail;
        std::memmove(s_out, s_out + drop, s_out_len - drop);
        s_out_len -= drop;
    }
    std::memcpy(s_out + s_out_len, b, n);
    s_out_len += n;
}

void watch_thread(int fd, long pid)
{
    char buf[1024];
    for (;;) {
        const long n = psx_job_read(fd, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(*s_out_lock);
        for (long i = 0; i < n; ++i) {
            const char c = buf[i];
            if (c == '\r') continue;
            if (c == '\n') {
                take_line();
            } else if (s_child_line_len < kLine - 1) {
                s_child_line[s_child_line_len++] = c;
            } else {
                s_child_line_overflow = true;
            }
        }
        tail_append(buf, size_t(n));
    }
    psx_job_close_fd(fd);
    const int code = psx_job_wait(pid);
    std::lock_guard<std::mutex> lock(*s_out_lock);
    if (s_child_line_len || s_child_line_overflow) {
        ++s_publish_parse_fail_run;
        s_child_line_len = 0;
        s_child_line_overflow = false;
    }
    if (s_proc == pid) s_proc = -1;
    s_exit_code = code;
    s_publish_input_done = true;
    s_publish_cv->notify_all();
}

void publish_prepare_thread_main()
{
    std::unique_lock<std::mutex> lock(*s_out_lock);
    for (;;) {
        s_publish_cv->wait(lock, [] { return s_publish_raw_head || s_publish_stop || s_publish_input_done; });
        s_publish_cv->wait(lock, [] { return s_publish_stop || (!s_publish_commit_active && !s_publish_ready_head); });
        if (s_publish_stop || (!s_publish_raw_head && s_publish_input_done)) {
            if (!s_publish_stop) s_state.store(2);
            return;
        }
        PublishedShard* e = s_publish_raw_head;
        s_publish_raw_head = e->next;
        if (!s_publish_raw_head) s_publish_raw_tail = nullptr;
        --s_publish_raw_count;
        e->next = nullptr;
        ++s_publish_preparing;
        lock.unlock();
        const auto t0 = std::chrono::steady_clock::now();
        void* prepared = nullptr;
        uint32_t retries = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            prepared = overlay_loader_prepare_published(e->path);
            if (prepared || attempt == 2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ++retries;
            std::lock_guard<std::mutex> g(*s_out_lock);
            if (s_publish_stop) break;
        }
        const uint64_t us = uint64_t(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
        lock.lock();
        --s_publish_preparing;
        ++s_publish_prepare_count;
        s_publish_prepare_retry += retries;
        s_publish_prepare_total_us += us;
        s_publish_prepare_last_us = us;
        s_publish_prepare_max_us = std::max(s_publish_prepare_max_us, us);
        if (!prepared) {
            ++s_publish_prepare_fail;
            ++s_publish_prepare_giveup;
            ++s_publish_load_fail_run;
            delete e;
            continue;
        }
        e->prepared = prepared;
        s_publish_cv->wait(lock, [] { return s_publish_stop || !s_publish_ready_head; });
        if (s_publish_stop) {
            overlay_loader_discard_prepared(prepared);
            delete e;
            return;
        }
        s_publish_ready_head = s_publish_ready_tail = e;
        s_publish_ready_count = 1;
        s_publish_ready_highwater = std::max<uint32_t>(s_publish_ready_highwater, 1);
    }
}

// Drops every queued shard; false (nothing dropped) while one is being prepared or committed.
bool publish_discard_all()
{
    std::unique_lock<std::mutex> lock(*s_out_lock);
    if (s_publish_preparing || s_publish_commit_active) return false;
    PublishedShard* raw = s_publish_raw_head;
    PublishedShard* ready = s_publish_ready_head;
    s_publish_raw_head = s_publish_raw_tail = s_publish_ready_head = s_publish_ready_tail = nullptr;
    s_publish_raw_count = 0;
    s_publish_ready_count = 0;
    lock.unlock();
    while (raw) {
        PublishedShard* n = raw->next;
        delete raw;
        raw = n;
    }
    while (ready) {
        PublishedShard* n = ready->next;
        overlay_loader_discard_prepared(ready->prepared);
        delete ready;
        ready = n;
    }
    return true;
}

void join_run_threads()
{
    if (s_prepare_live) s_prepare_thread.join();
    if (s_watch_live) s_watch_thread.join();
    s_prepare_live = s_watch_live = false;
}

void autocompile_note_failure()
{
    ++s_fails;
    if (s_consecutive_fails <= 30) ++s_consecutive_fails;
    const uint32_t n = s_consecutive_fails;
    const uint64_t delay = std::min<uint64_t>(1000ull << std::min<uint32_t>(n - 1, 18), 300000ull);
    s_retry_not_before_ms = overlay_now_ms() + delay;
    if (n >= 3 && !s_reported_broken) {
        s_reported_broken = true;
        autocompile_set_degraded(
            "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native code, "
            "so overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in game.toml: "
            "every path in it must resolve from the process working directory.",
            n, s_exit_code);
        std::string tail;
        {
            std::lock_guard<std::mutex> lock(*s_out_lock);
            const size_t k = std::min<size_t>(s_out_len, 8191);
            tail.assign(s_out + s_out_len - k, k);
        }
        if (tail.empty()) tail = "    (no output captured)\n";
        std::printf("psxvarnok: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
                    "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
                    "  frame times will be far worse than this build is capable of.\n"
                    "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
                    "  process working directory, and the recompiler and tools/compile_overlays.py it names must "
                    "exist.\n"
                    "  Last compiler output:\n%s%s",
                    n, s_exit_code, tail.c_str(), tail.back() == '\n' ? "" : "\n");
        std::fflush(stdout);
    }
}

bool path_exists(const std::string& p)
{
    std::error_code ec;
    return fs::exists(psx_path(p), ec);
}

void check_option_path(const char* option)
{
    std::string value;
    const size_t olen = std::strlen(option);
    for (size_t i = 1; i < s_argv.size() && value.empty(); ++i) {
        const std::string& a = s_argv[i];
        if (a == option && i + 1 < s_argv.size()) value = s_argv[i + 1];
        else if (a.size() > olen && a.compare(0, olen, option) == 0 && a[olen] == '=') value = a.substr(olen + 1);
    }
    if (value.empty()) return;
    value = value.substr(0, 259);
    const std::string resolved = value[0] == '/' || s_cwd.empty() ? value : s_cwd + "/" + value;
    if (path_exists(resolved)) return;
    autocompile_set_degraded(
        "overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every compile will fail and "
        "overlay execution will stay in the interpreter. Fix the path in [runtime] overlay_autocompile_cmd, or build "
        "the recompiler where it points.",
        option, value.c_str(), resolved.c_str());
    std::printf("psxvarnok: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
                "  Every overlay compile will fail and execution will stay in the interpreter.\n"
                "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a console.\n",
                option, value.c_str(), resolved.c_str());
}

void json_escape_into(std::string& out, const char* s, size_t room)
{
    for (; *s && out.size() + 8 < room; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') continue;
        else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x80) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += char(c);
        }
    }
}

int provider_configured() { return autocompile_configured(); }
int provider_request() { return autocompile_request(); }
int provider_busy() { return autocompile_busy(); }
void provider_poll() { autocompile_poll_main(); }

const CodeProvider s_gcc = {"gcc", provider_configured, provider_request, provider_busy, provider_poll};

}  // namespace
}  // namespace overlay

extern "C" {

using namespace overlay;

void overlay_set_clock_for_test(uint64_t (*ms)(void)) { s_test_clock = ms; }

void autocompile_set_cache_paths(const char* cache_root, const char* captures)
{
    s_job_cache_dir = cache_root ? std::string(cache_root).substr(0, 511) : "";
    s_captures = captures ? std::string(captures).substr(0, 511) : "";
}

void autocompile_configure(const char* command, const char* cwd)
{
    s_cmd = command ? std::string(command).substr(0, 4095) : "";
    s_cwd = cwd ? std::string(cwd).substr(0, 511) : "";
    if (!s_out_lock) {
        s_out_lock = new std::mutex;
        s_publish_cv = new std::condition_variable;
        s_out_lock_init = 1;
    }
    s_argv.clear();
    if (s_cmd.empty()) return;
    if (!split_command(s_cmd, s_argv) || s_argv.empty()) {
        s_argv.clear();
        autocompile_set_degraded("overlay autocompile command has an unfinished quote or escape: %s", s_cmd.c_str());
        std::printf("psxvarnok: WARNING: overlay autocompile command has an unfinished quote or escape; every compile "
                    "run will fail.\n");
        return;
    }
    std::string shown;
    for (const std::string& a : s_argv) shown += (shown.empty() ? "[" : ", ") + ("\"" + a + "\"");
    std::printf("psxvarnok: overlay autocompile command (no shell): %s]\n", shown.c_str());
    const std::string interp = s_argv[0].substr(0, 259);
    char resolved[260];
    if (psx_path_lookup(interp.c_str(), resolved, sizeof resolved)) {
        std::printf("psxvarnok: overlay autocompile interpreter: %s\n", resolved);
        const std::string dir = psx_path_text(psx_path(resolved).parent_path());
        for (const char* lib : {"msys-2.0.dll", "cygwin1.dll"}) {
            if (dir.empty() || !path_exists(dir + "/" + lib)) continue;
            autocompile_set_degraded(
                "overlay autocompile interpreter \"%s\" is an MSYS2/Cygwin build (%s beside it); it crashes under the "
                "job spawn before producing output, so every compile fails with no diagnostics. Use \"py -3 ...\" in "
                "[runtime] overlay_autocompile_cmd.",
                resolved, lib);
            std::printf("psxvarnok: WARNING: that interpreter is an MSYS2/Cygwin build (%s beside it).\n", lib);
            break;
        }
    } else {
        autocompile_set_degraded("overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run "
                                 "will fail and overlay execution will stay in the interpreter.",
                                 interp.c_str());
        std::printf("psxvarnok: overlay autocompile interpreter '%s' does not resolve on PATH — every compile run "
                    "will fail.\n",
                    interp.c_str());
    }
    check_option_path("--recompiler");
    check_option_path("--runtime-include");
    std::fflush(stdout);
}

const char* autocompile_command(void) { return s_cmd.c_str(); }

int autocompile_configured(void) { return s_cmd.empty() ? 0 : 1; }

int autocompile_busy(void) { return s_state.load() != 0 ? 1 : 0; }

int autocompile_request(void)
{
    if (s_cmd.empty() || !s_out_lock || s_state.load() != 0) return 0;
    if (s_retry_not_before_ms && overlay_now_ms() < s_retry_not_before_ms) return 0;
    if (!publish_discard_all()) return 0;
    {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        s_publish_drops_run = s_publish_parse_fail_run = s_publish_load_fail_run = s_publish_ready_highwater = 0;
        s_publish_prepare_count = s_publish_prepare_fail = s_publish_prepare_retry = s_publish_prepare_giveup = 0;
        s_publish_prepare_total_us = s_publish_prepare_max_us = s_publish_prepare_last_us = 0;
        s_publish_stop = s_publish_input_done = false;
        s_child_line_len = 0;
        s_child_line_overflow = false;
        s_out_len = 0;
        s_exit_code = -1;
        s_shard_ok = s_shard_fail = s_shard_skipped = 0;
        s_shard_result_seen = 0;
    }
    // The environment is this program's with the job's four variables set (no setenv).
    std::vector<std::string> env_own;
    if (!s_job_cache_dir.empty()) env_own.push_back("PSX_OVERLAY_CACHE_DIR=" + s_job_cache_dir);
    if (!s_captures.empty()) env_own.push_back("PSX_OVERLAY_CAPTURES=" + s_captures);
    env_own.push_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
    env_own.push_back("PSX_OVERLAY_FLAVOR=0");
    std::vector<const char*> envp;
    for (const char* const* e = psx_process_environment(); e && *e; ++e) {
        bool ours = false;
        for (const char* k : {"PSX_OVERLAY_CACHE_DIR=", "PSX_OVERLAY_CAPTURES=", "PSX_OVERLAY_LIVE_AUTOCOMPILE=",
                              "PSX_OVERLAY_FLAVOR="})
            ours |= std::strncmp(*e, k, std::strlen(k)) == 0;
        if (!ours) envp.push_back(*e);
    }
    for (const std::string& e : env_own) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    std::vector<const char*> argv;
    for (const std::string& a : s_argv) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int fd = -1;
    const long pid = s_argv.empty() ? -1 : psx_job_start(argv.data(), envp.data(), s_cwd.empty() ? nullptr : s_cwd.c_str(), &fd);
    if (pid < 0) {
        autocompile_note_failure();
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        s_proc = pid;
        s_job = pid;
    }
    s_state.store(1);
    ++s_runs;
    try {
        s_prepare_thread = std::thread(publish_prepare_thread_main);
        s_prepare_live = true;
        s_watch_thread = std::thread(watch_thread, fd, pid);
        s_watch_live = true;
    } catch (...) {
        psx_job_kill(pid);
        if (!s_watch_live) {
            psx_job_close_fd(fd);
            psx_job_wait(pid);
        }
        {
            std::lock_guard<std::mutex> lock(*s_out_lock);
            s_publish_stop = true;
            s_exit_code = 8;
        }
        s_publish_cv->notify_all();
        join_run_threads();
        s_job = -1;
        s_state.store(0);
        autocompile_note_failure();
        return 0;
    }
    return 1;
}

void autocompile_poll_main(void)
{
    if (!s_out_lock) return;
    std::unique_lock<std::mutex> lock(*s_out_lock);
    if (PublishedShard* e = s_publish_ready_head) {
        s_publish_ready_head = s_publish_ready_tail = nullptr;
        s_publish_ready_count = 0;
        s_publish_commit_active = true;
        lock.unlock();
        const int r = overlay_loader_commit_published(e->prepared);
        delete e;
        lock.lock();
        if (r <= 0) ++s_publish_load_fail_run;
        s_publish_commit_active = false;
        s_publish_cv->notify_all();
        ++s_rescans;
    }
    if (s_state.load() != 2 || s_publish_raw_head || s_publish_ready_head || s_publish_preparing ||
        s_publish_commit_active)
        return;
    lock.unlock();
    join_run_threads();
    lock.lock();
    s_job = -1;
    if (!s_shard_result_seen && s_out_len) {
        const std::string tail(s_out, s_out_len);
        const size_t k = tail.rfind("PSX_SHARD_RESULT");
        if (k != std::string::npos) {
            std::string line = tail.substr(k, std::min<size_t>(tail.find('\n', k) - k, 255));
            line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
            parse_shard_result(line.c_str());
        }
    }
    if (s_shard_result_seen) s_shard_fail_total += s_shard_fail;
    const bool failed = s_exit_code != 0 || !s_shard_result_seen || s_shard_fail != 0 || s_publish_drops_run ||
                        s_publish_load_fail_run || s_publish_parse_fail_run;
    lock.unlock();
    s_state.store(0);
    overlay_loader_rescan();
    ++s_rescans;
    if (failed) {
        autocompile_note_failure();
    } else {
        s_consecutive_fails = 0;
        s_retry_not_before_ms = 0;
    }
}

void autocompile_shutdown(void)
{
    if (!s_out_lock) return;
    long job;
    {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        s_publish_stop = true;
        job = s_job;
    }
    s_publish_cv->notify_all();
    if (job > 0) psx_job_kill(job);
    join_run_threads();
    s_job = -1;
    publish_discard_all();
    s_state.store(0);
}

const char* autocompile_degraded_reason(void) { return s_degraded[0] ? s_degraded : nullptr; }

size_t autocompile_status_json(char* buf, size_t size)
{
    if (!buf || !size) return 0;
    std::unique_lock<std::mutex> lock;
    if (s_out_lock) lock = std::unique_lock<std::mutex>(*s_out_lock);
    std::string reason, tail;
    json_escape_into(reason, s_degraded, 720);
    const size_t k = std::min<size_t>(s_out_len, 900);
    const std::string t(s_out + s_out_len - k, k);
    json_escape_into(tail, t.c_str(), 2048);
    const int st = s_state.load();
    const uint64_t now = overlay_now_ms();
    const uint64_t retry = s_retry_not_before_ms > now ? s_retry_not_before_ms - now : 0;
    const int n = std::snprintf(
        buf, size,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,"
        "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,"
        "\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,"
        "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
        "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
        "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,"
        "\"output_tail\":\"%s\"}",
        s_degraded[0] ? 1 : 0, reason.c_str(), s_cmd.empty() ? 0 : 1,
        st == 1   ? "running"
        : st == 2 ? "done"
                  : "idle",
        s_runs, s_fails, s_rescans, s_exit_code, s_consecutive_fails, static_cast<unsigned long long>(retry),
        s_shard_ok, s_shard_fail, s_shard_skipped, s_shard_fail_total, s_shard_result_seen, s_publish_ready_count,
        s_publish_ready_highwater, s_publish_preparing, s_publish_prepare_count, s_publish_prepare_fail,
        s_publish_prepare_retry, s_publish_prepare_giveup, static_cast<unsigned long long>(s_publish_prepare_total_us),
        static_cast<unsigned long long>(s_publish_prepare_max_us),
        static_cast<unsigned long long>(s_publish_prepare_last_us), tail.c_str());
    if (n < 0) return 0;
    return size_t(n) < size ? size_t(n) : size - 1;
}

int autocompile_toolchain_available(void)
{
    static int s_available = -1;
    if (s_available >= 0) return s_available;
    char out[512];
    s_available = 0;
    for (const char* cc : {"gcc", "cc", "clang"})
        if (psx_path_lookup(cc, out, sizeof out)) {
            s_available = 1;
            break;
        }
    return s_available;
}

void code_provider_init(const char* name, int gcc_ok) { (void)overlay_backend_resolve(name, gcc_ok); }

const CodeProvider* code_provider_active(void) { return &s_gcc; }

void code_provider_poll(const CodeProvider* p)
{
    if (p && p->poll) p->poll();
}

}
