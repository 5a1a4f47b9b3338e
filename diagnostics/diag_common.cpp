// Text builder, escaping, guest peeks and the UTC stamp shared by the reports and dumps.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/bus/memory.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/diag_internal.h"

namespace diag {

bool Text::fmt(const char* f, ...)
{
    if (pos >= cap) return false;
    va_list ap;
    va_start(ap, f);
    const int n = std::vsnprintf(buf + pos, cap - pos, f, ap);
    va_end(ap);
    // The comparison is strict because the terminator needs a byte too: with 10 bytes left, 9
    // characters fit and 10 do not.
    if (n >= 0 && static_cast<size_t>(n) < cap - pos) {
        pos += static_cast<size_t>(n);
        return true;
    }
    // vsnprintf may have written a truncated piece; cutting at the old pos removes it, so the text
    // ends with the last piece that fitted whole.
    buf[pos] = 0;
    return false;
}

bool Text::put(const char* s)
{
    const size_t n = std::strlen(s);
    // All or nothing: the extra byte is for the terminator, which the memcpy brings along.
    if (pos + n + 1 > cap) return false;
    std::memcpy(buf + pos, s, n + 1);
    pos += n;
    return true;
}

void Text::hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    // Digits go in as whole pairs with room kept for the terminator: cap 8 from pos 0 takes 3
    // bytes, 6 digits. Any further input is dropped without a signal.
    for (size_t i = 0; i < n && pos + 2 < cap; ++i) {
        buf[pos++] = digits[p[i] >> 4];
        buf[pos++] = digits[p[i] & 15];
    }
    if (pos < cap) buf[pos] = 0;
}

void escape(char* out, size_t size, const char* s, bool control_to_space)
{
    size_t o = 0;
    if (size == 0) return;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s ? s : ""); *p && o + 2 < size; ++p) {
        if (*p < 0x20) {
            if (control_to_space) out[o++] = ' ';
            continue;
        }
        if (*p == '"' || *p == '\\') {
            // An escaped character needs two places plus the terminator. Stopping before the
            // backslash keeps a lone one from ending the output, where it would escape the closing
            // quote.
            if (o + 3 >= size) break;
            out[o++] = '\\';
        }
        out[o++] = static_cast<char>(*p);
    }
    out[o] = 0;
}

const uint8_t* peek_bytes(uint32_t addr, uint32_t want, uint32_t* len)
{
    *len = 0;
    // The mask drops the top three address bits, so 0x1F800010 and 0x9F800010 both reach
    // scratchpad offset 0x10.
    if ((addr & 0x1FFFFC00u) == 0x1F800000u) {
        const uint8_t* sp = memory_get_scratchpad_ptr();
        if (!sp) return nullptr;
        const uint32_t off = addr & 0x3FFu;
        *len = want < 1024u - off ? want : 1024u - off;
        return sp + off;
    }
    // The 2 MiB of RAM repeat through the first 8 MiB, so 0x80200010 gives offset 0x10. The length
    // is cut at the end of RAM instead of wrapping, so callers must check len.
    if ((addr & 0x1FFFFFFFu) < 0x800000u && g_psx_ram) {
        const uint32_t off = addr & 0x1FFFFFu;
        *len = want < 0x200000u - off ? want : 0x200000u - off;
        return g_psx_ram + off;
    }
    return nullptr;
}

void peek_starts(uint32_t* ra_start, uint32_t* s0_start, uint32_t* jal)
{
    const uint32_t ra = debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0;
    const uint32_t s0 = debug_cpu_ptr ? debug_cpu_ptr->gpr[16] : 0;
    *ra_start = (ra & ~3u) - (ra >= 32 ? 32u : 0u);
    *s0_start = (s0 & ~3u) - (s0 >= 16 ? 16u : 0u);
    *jal = 0;
    if (ra >= 8) {
        // A MIPS call returns past its delay slot, so the call instruction sits 8 bytes before ra.
        const uint32_t at = (ra & ~3u) - 8u;
        uint32_t n = 0;
        const uint8_t* p = peek_bytes(at, 4, &n);
        if (p && n == 4) {
            uint32_t w;
            std::memcpy(&w, p, 4);
            const uint32_t op = w >> 26;
            // Opcodes 2 and 3 are j and jal, whose 26-bit word index is joined to the top four
            // address bits. With ra 0x80010008 and word 0x0C008000, the target is 0x80020000. A
            // call through a register leaves jal at 0.
            if (op == 2 || op == 3) *jal = (at & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
        }
    }
}

void utc_stamp(char* out, size_t size, int64_t t)
{
    if (size == 0) return;
    out[0] = 0;
    if (t < 0) return;
    const int64_t days = t / 86400, rem = t % 86400;
    // Civil date from a day count (proleptic Gregorian calendar).
    int64_t z = days + 719468;
    // The shift moves day 0 to 1 March of year 0, and 146097 days make one 400-year cycle. Years
    // starting in March put the leap day last, so month lengths follow one formula.
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next civil one. For t
    // = 0, era is 4, yoe 369, doy 306 and mp 10, which gives 1970-01-01.
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    std::snprintf(out, size, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rem / 3600),
                  static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60));
}

}  // namespace diag
