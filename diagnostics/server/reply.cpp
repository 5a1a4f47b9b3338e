// Request-member rules and reply helpers shared by every command: members are found by the first
// occurrence of their quoted name anywhere in the line (no JSON parser runs on the emulation
// thread), integers saturate at the 32-bit range, echoed texts are JSON-escaped.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "config/toml_input.h"
#include "diagnostics/server/debug_server.h"

namespace {

// The value start of member name: past `"name"` and one more character, spaces and colons.
const char* member_value(const char* request, const char* name)
{
    if (!request || !name) return nullptr;
    char key[80];
    const int k = std::snprintf(key, sizeof key, "\"%s\"", name);
    if (k <= 0 || static_cast<size_t>(k) >= sizeof key) return nullptr;
    const char* p = std::strstr(request, key);
    if (!p) return nullptr;
    p += k;
    if (*p) ++p;
    while (*p == ' ' || *p == ':') ++p;
    return p;
}

}  // namespace

extern "C" {

char* json_get_str(const char* request, const char* name, char* out, unsigned capacity)
{
    const char* p = member_value(request, name);
    if (!p || !out || capacity == 0) return nullptr;
    unsigned n = 0;
    if (*p == '"') {
        ++p;
        while (p[n] && p[n] != '"' && n + 1 < capacity) {
            out[n] = p[n];
            ++n;
        }
        out[n] = 0;
        return out;
    }
    while (p[n] && p[n] != ' ' && p[n] != ',' && p[n] != '}' && n + 1 < capacity) {
        out[n] = p[n];
        ++n;
    }
    out[n] = 0;
    bool digits = n > 0;
    for (unsigned i = 0; i < n && digits; ++i) digits = std::isdigit(static_cast<unsigned char>(out[i])) != 0;
    if (digits) std::snprintf(out, capacity, "0x%llX", std::strtoull(out, nullptr, 10));
    return out;
}

int json_member_form(const char* request, const char* name)
{
    const char* p = member_value(request, name);
    if (!p) return JSON_MEMBER_ABSENT;
    if (*p != '"') return JSON_MEMBER_UNQUOTED;
    return std::strchr(p + 1, '"') ? JSON_MEMBER_STRING : JSON_MEMBER_UNCLOSED;
}

int json_has_int(const char* request, const char* name, int32_t* value)
{
    const char* p = member_value(request, name);
    if (!p) return 0;
    if (*p == '"') ++p;
    if (*p != '-' && !std::isdigit(static_cast<unsigned char>(*p))) return 0;
    errno = 0;
    const long long v = std::strtoll(p, nullptr, 0);
    if (value) *value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    return 1;
}

int32_t json_get_int(const char* request, const char* name, int32_t dflt)
{
    int32_t v = dflt;
    return json_has_int(request, name, &v) ? v : dflt;
}

int json_get_addr(const char* request, const char* name, uint32_t* out)
{
    char t[32];
    if (!json_get_str(request, name, t, sizeof t)) return 0;
    const char* p = t;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    if (out) *out = static_cast<uint32_t>(std::strtoul(p, nullptr, 16));
    return 1;
}

void json_escape(char* out, size_t size, const char* s)
{
    if (!out || size == 0) return;
    size_t o = 0;
    for (; s && *s; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        char tmp[8];
        size_t n;
        if (c == '"' || c == '\\') {
            tmp[0] = '\\';
            tmp[1] = static_cast<char>(c);
            n = 2;
        } else if (c < 0x20) {
            n = static_cast<size_t>(std::snprintf(tmp, sizeof tmp, "\\u%04x", c));
        } else {
            tmp[0] = static_cast<char>(c);
            n = 1;
        }
        if (o + n >= size) break;
        std::memcpy(out + o, tmp, n);
        o += n;
    }
    out[o] = 0;
}

int debug_text_is_utf8(const char* s)
{
    return s && PSXVarnokV4::utf8_error_offset(s) == std::string_view::npos;
}

int debug_path_allowed(const char* path)
{
    if (!path || !*path || path[0] == '/' || !debug_text_is_utf8(path)) return 0;
    for (const char* p = path; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '\\' || c == '"') return 0;
    }
    // No ".." component: between separators (or the ends).
    for (const char* p = path; *p;) {
        const char* e = std::strchr(p, '/');
        const size_t n = e ? static_cast<size_t>(e - p) : std::strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.') return 0;
        if (!e) break;
        p = e + 1;
    }
    return 1;
}

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

void send_error(int id, const char* text)
{
    char e[512];
    json_escape(e, sizeof e, text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, e);
}

}

namespace dbgsrv {

ReplyText::ReplyText(size_t capacity) : buf(static_cast<char*>(std::malloc(capacity))), cap(capacity)
{
    if (buf) buf[0] = 0;
}

ReplyText::~ReplyText() { std::free(buf); }

void ReplyText::fmt(const char* f, ...)
{
    if (!buf || pos + 1 >= cap) return;
    va_list ap;
    va_start(ap, f);
    const int n = std::vsnprintf(buf + pos, cap - pos, f, ap);
    va_end(ap);
    if (n < 0 || pos + static_cast<size_t>(n) >= cap) {
        buf[pos] = 0;  // a piece that does not fit is dropped whole
        return;
    }
    pos += static_cast<size_t>(n);
}

void ReplyText::put(const char* s)
{
    const size_t n = std::strlen(s);
    if (!buf || pos + n >= cap) return;
    std::memcpy(buf + pos, s, n + 1);
    pos += n;
}

void ReplyText::send() const
{
    if (buf) debug_server_send_line(buf);
}

}  // namespace dbgsrv
