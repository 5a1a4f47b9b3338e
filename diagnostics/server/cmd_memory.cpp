// Register, memory and VRAM commands. Guest memory is reached only through the guest bus, as a
// guest load or store would reach it.
#include <cinttypes>
#include <cstdio>

#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "diagnostics/server/debug_server.h"
#include "gpu/gpu.h"
#include "host/frontend/frontend.h"

namespace dbgsrv {

namespace {
// Answers requests that look into the emulated console: CPU registers, bytes and words of guest
// memory, and rectangles of VRAM, plus a single-byte write. Handlers with a variable reply first
// clamp the requested size, then allocate a buffer computed from it, and check ok() before
// writing. A missing address is an error, while a missing length falls back to a small default.
// Byte and VRAM dumps place their hex digits by hand from one shared digit table.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
constexpr char kHex[] = "0123456789abcdef";
}  // namespace

void handle_get_registers(int id, const char*)
{
    const CPUState* c = debug_cpu_ptr;
    if (!c) return send_error(id, "no cpu");
    ReplyText t(4096);
    if (!t.ok()) return send_error(id, "alloc failed");
    t.fmt("{\"id\":%d,\"ok\":true,\"frame\":%" PRIu64 ",\"gpr\":[", id, s_frame_count);
    // Each register takes at most 13 bytes with its comma, 416 for the 32 of them, well inside the
    // 4096.
    for (int i = 0; i < 32; ++i) t.fmt("%s\"0x%08X\"", i ? "," : "", c->gpr[i]);
    t.fmt("],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\","
          "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
          c->hi, c->lo, c->cop0[12], c->cop0[13], c->cop0[14], i_stat, i_mask, c->pc);
    t.send();
}

void handle_read_ram(int id, const char* req)
{
    uint32_t addr = 0;
    if (!json_get_addr(req, "addr", &addr)) return send_error(id, "missing addr");
    const int len = clamp(json_get_int(req, "len", 1), 1, 2097152);
    // Two digits per byte and 256 for the text around them; the largest request, 2 MiB, needs
    // 4194560 bytes.
    ReplyText t(2u * static_cast<size_t>(len) + 256);
    if (!t.ok()) return send_error(id, "alloc failed");
    t.fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id, addr, len);
    char* p = t.buf + t.pos;
    for (int i = 0; i < len; ++i) {
        // The mask keeps both digit indexes within 0 to 15: 0xA7 becomes "a7".
        const uint32_t b = psx_read_byte(addr + static_cast<uint32_t>(i)) & 0xFFu;
        *p++ = kHex[b >> 4];
        *p++ = kHex[b & 15];
    }
    // The digits bypassed the buffer's own position. Without this update the closing text would
    // land on top of the first digits.
    t.pos = static_cast<size_t>(p - t.buf);
    *p = 0;
    t.put("\"}");
    t.send();
}

// Stores one byte per request. val goes through the address parser and keeps its low eight bits,
// so 0x1FF stores 0xFF.
void handle_write_ram(int id, const char* req)
{
    uint32_t addr = 0, val = 0;
    if (!json_get_addr(req, "addr", &addr)) return send_error(id, "missing addr");
    if (!json_get_addr(req, "val", &val)) return send_error(id, "missing val");
    psx_write_byte(addr, val & 0xFFu);
    send_ok(id);
}

void handle_mem_words(int id, const char* req)
{
    uint32_t addr = 0;
    if (!json_get_addr(req, "addr", &addr)) return send_error(id, "missing addr");
    const int count = clamp(json_get_int(req, "count", 16), 1, 256);
    ReplyText t(32u * static_cast<size_t>(count) + 256);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
    // Stopping 32 bytes short of the end leaves room for a 13-byte entry and the closing brackets.
    for (int i = 0; i < count && t.pos + 32 < t.cap; ++i)
        t.fmt("%s\"0x%08X\"", i ? "," : "", psx_read_word(addr + 4u * static_cast<uint32_t>(i)));
    t.put("]}");
    t.send();
}

void handle_vram_peek(int id, const char* req)
{
    const int x = json_get_int(req, "x", 0), y = json_get_int(req, "y", 0);
    const int w = clamp(json_get_int(req, "w", 8), 1, 128), h = clamp(json_get_int(req, "h", 1), 1, 128);
    // Four digits per pixel: 128 by 128 gives 65536 characters and a terminator. Rows follow each
    // other without separators, so pixel (c, r) starts at 4 * (r * w + c).
    ReplyText hex(4u * static_cast<size_t>(w) * static_cast<size_t>(h) + 1);
    if (!hex.ok()) return send_error(id, "alloc failed");
    char* p = hex.buf;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            // Summed wide: x or y near INT32_MAX is outside VRAM (0), not an overflow.
            const int64_t px = static_cast<int64_t>(x) + c, py = static_cast<int64_t>(y) + r;
            // Coordinates are tested before the call, so gpu_vram_peek sees 0 to 1023 and 0 to 511
            // only.
            const uint16_t v =
                px < 0 || py < 0 || px >= 1024 || py >= 512 ? 0 : gpu_vram_peek(static_cast<int>(px), static_cast<int>(py));
            *p++ = kHex[(v >> 12) & 15];
            *p++ = kHex[(v >> 8) & 15];
            *p++ = kHex[(v >> 4) & 15];
            *p++ = kHex[v & 15];
        }
    *p = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"%s\"}", id, x, y, w, h,
                          hex.buf);
}

}  // namespace dbgsrv
