// GPU command history commands: GP0 opcode counts, the GP0 command ring and one frame's commands,
// the CPU-to-VRAM upload and VRAM read histories, and the one-shot shaded-quad capture. The GPU
// core records; these commands read its getters.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/server/debug_server.h"
#include "gpu/gpu.h"

namespace dbgsrv {

// Writes an object with one member for each opcode that has a non-zero count, in ascending order,
// into a fixed stack buffer. An opcode missing from the reply has a count of zero.
void handle_gpu_opcodes(int id, const char*)
{
    char b[4096];
    size_t pos = 0;
    auto put = [&](const char* f, unsigned a, unsigned c) {
        const int n = std::snprintf(b + pos, sizeof b - pos, f, a, c);
        // snprintf returns the length it wanted to write, which can be more than the room left.
        // Holding pos at sizeof b - 1 or below keeps sizeof b - pos from wrapping to a huge size
        // on the next call. The limit can matter: 256 entries of up to 18 characters come to 4608,
        // more than the buffer.
        if (n > 0) pos = pos + static_cast<size_t>(n) < sizeof b ? pos + static_cast<size_t>(n) : sizeof b - 1;
    };
    pos = static_cast<size_t>(std::snprintf(b, sizeof b, "{\"id\":%d,\"ok\":true,\"opcodes\":{", id));
    bool first = true;
    for (unsigned op = 0; op < 256; ++op) {
        const uint32_t c = gpu_get_opcode_count(static_cast<uint8_t>(op));
        if (!c) continue;
        put(first ? "\"0x%02X\":%u" : ",\"0x%02X\":%u", op, c);
        // Cleared only once an entry has been written, so skipped opcodes at the start do not
        // leave a leading comma.
        first = false;
    }
    // Needs room for both closing braces and the terminating zero.
    if (pos + 3 < sizeof b) {
        b[pos++] = '}';
        b[pos++] = '}';
        b[pos] = 0;
    }
    debug_server_send_line(b);
}

// The oldest and newest frame numbers tell a client which frames are worth asking
// handle_gpu_frame_dump for.
void handle_gpu_ring_stats(int id, const char*)
{
    uint32_t first = 0, last = 0;
    gpu_gp0_ring_frame_span(&first, &last);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"capacity\":%u,\"max_words\":%u,"
                          "\"oldest_frame\":%u,\"newest_frame\":%u}",
                          id, gpu_gp0_ring_total(), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(), first, last);
}

// Copies the matching ring records into a heap array, then formats them. The array belongs to this
// function and is freed on both ways out after its allocation; the entries are read by reference,
// so it must outlive the loop.
void handle_gpu_frame_dump(int id, const char* req)
{
    const int32_t frame = json_get_int(req, "frame", -1);
    if (frame < 0) return send_error(id, "missing frame");
    int count = json_get_int(req, "count", 8192);
    // Keeps the allocation between 1 and 65536 records whatever the request says.
    count = count < 1 ? 1 : count > 65536 ? 65536 : count;
    GpuGp0RingRecord* rec = static_cast<GpuGp0RingRecord*>(std::malloc(sizeof(GpuGp0RingRecord) * count));
    if (!rec) return send_error(id, "alloc failed");
    int n = gpu_gp0_ring_dump_frame(static_cast<uint32_t>(frame), rec, count);
    if (n < 0) n = 0;
    // Allows 400 bytes of text for each record. A new record starts only while the text is below
    // this budget, and the 256 bytes added to the buffer leave space for the record in progress
    // and the closing brackets.
    const size_t budget = 400u * static_cast<size_t>(n);
    ReplyText r(budget + 256);
    if (!r.ok()) {
        std::free(rec);
        return send_error(id, "alloc failed");
    }
    r.fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[", id,
          static_cast<uint32_t>(frame), n, gpu_gp0_ring_max_words());
    for (int i = 0; i < n && r.pos < budget; ++i) {
        const GpuGp0RingRecord& e = rec[i];
        r.fmt("%s{\"seq\":%u,\"op\":\"0x%02X\",\"n\":%u,\"src\":\"0x%08X\",\"ot\":%u,\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
              "\"ra\":\"0x%08X\",\"w\":[",
              i ? "," : "", e.seq, e.command, e.word_count, e.source_addr, e.ot_rank, e.store_pc, e.func_addr, e.guest_ra);
        // Prints at most 12 words while n reports the full word count, so a command of 20 words
        // shows n as 20 and a w array of 12.
        const unsigned words = e.word_count < 12 ? e.word_count : 12;
        for (unsigned k = 0; k < words && r.pos < budget + 224; ++k) r.fmt("%s\"0x%08X\"", k ? "," : "", e.words[k]);
        r.put("]");
        // The stack pointer and the candidate return addresses appear only for this opcode. The
        // candidate list ends at its first zero or after six entries.
        if (e.command == 0x80) {
            r.fmt(",\"csp\":\"0x%08X\",\"bld\":[", e.guest_sp);
            for (unsigned k = 0; k < 6 && e.return_candidates[k] != 0 && r.pos < budget + 224; ++k)
                r.fmt("%s\"0x%08X\"", k ? "," : "", e.return_candidates[k]);
            r.put("]");
        }
        r.put("}");
    }
    r.put("]}");
    std::free(rec);
    r.send();
}

// Three getters are called with the same index and together make up one upload entry. The count is
// the number of uploads held; the list stops early once the text passes 65035 bytes, which keeps
// 501 bytes for the last entry and the closing brackets.
void handle_a0_history(int id, const char*)
{
    ReplyText r(65536);
    if (!r.ok()) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"OOM\"}", id);
    const int n = gpu_get_a0_count();
    r.fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, n);
    for (int i = 0; i < n && r.pos <= 65035; ++i) {
        // Declared inside the loop so that each entry starts from zeros and cannot show values
        // left from the one before.
        uint16_t x = 0, y = 0, w = 0, h = 0;
        uint32_t fw0 = 0, fw1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, stk[10] = {}, s2 = 0, a0 = 0, a1 = 0,
                 frame = 0;
        gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words);
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        r.fmt("%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%d,"
              "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
              "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":",
              i ? "," : "", i, x, y, w, h, fw0, fw1, static_cast<int>(words), func, sp, ra, s1, s2, a0, a1, frame);
        append_word_array(r.buf, r.cap, &r.pos, stk, 10);
        r.put("}");
    }
    r.put("]}");
    r.send();
}

void handle_c0_history(int id, const char*)
{
    ReplyText r(8192);
    if (!r.ok()) return send_error(id, "oom");
    const int n = gpu_get_c0_count();
    r.fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"reads\":[", id, n);
    // Same scheme as the upload history with a smaller buffer: 8192 less 7891 leaves 301 bytes for
    // the entry being written and the closing brackets.
    for (int i = 0; i < n && r.pos <= 7891; ++i) {
        uint16_t x = 0, y = 0, w = 0, h = 0;
        uint32_t func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0, reads = 0;
        gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads);
        r.fmt("%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"s1\":\"0x%08X\","
              "\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
              i ? "," : "", i, x, y, w, h, func, sp, s1, fw0, fw1, static_cast<int>(reads));
    }
    r.put("]}");
    r.send();
}

// Only arms the capture and answers at once, without waiting for quads to be drawn. The result is
// fetched later with handle_get_quads.
void handle_capture_quads(int id, const char*)
{
    gpu_arm_shaded_quad_capture();
    send_ok(id);
}

void handle_get_quads(int id, const char*)
{
    // Set by the getter to storage this function does not own and must not free. If it stays null,
    // the loop is skipped and the quads array is empty.
    const GpuShadedQuadRecord* q = nullptr;
    const int n = gpu_get_shaded_quad_capture(&q);
    ReplyText r(8192);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, n);
    // The colours are masked to 24 bits because %06X sets a minimum width and not a maximum; a set
    // top byte would otherwise print as eight digits.
    for (int i = 0; q && i < n && r.pos <= 7935; ++i)
        r.fmt("%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}", i ? "," : "",
              q[i].x[0], q[i].y[0], q[i].x[1], q[i].y[1], q[i].x[2], q[i].y[2], q[i].x[3], q[i].y[3],
              q[i].colour[0] & 0xFFFFFFu, q[i].colour[1] & 0xFFFFFFu, q[i].colour[2] & 0xFFFFFFu,
              q[i].colour[3] & 0xFFFFFFu);
    r.put("]}");
    r.send();
}

}  // namespace dbgsrv
