// Input injection and input route commands: they set the server's input state, which the input
// hooks hand out when the pad state is asked for.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "devices/sio/sio.h"
#include "diagnostics/server/debug_server.h"
#include "host/frontend/frontend.h"

namespace dbgsrv {

namespace {

// Axis override: on when any of lx, ly, rx, ry is 0 or more; a byte is 128 when its member is
// absent or negative, else the value capped at 255.
void set_axes(const char* req)
{
    // The order of these names fixes the packing: lx lands in bits 0-7, ly in 8-15, rx in 16-23
    // and ry in 24-31, and handle_pad_status unpacks in that order. With only lx=0 and ry=300
    // given, the word becomes 0xFF808000.
    static const char* const names[4] = {"lx", "ly", "rx", "ry"};
    uint32_t st = 0;
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        int v = json_get_int(req, names[i], -1);
        if (v >= 0) any = true;
        const uint32_t b = v < 0 ? 128u : v > 255 ? 255u : static_cast<uint32_t>(v);
        st |= b << (8 * i);
    }
    // Both variables are rewritten on each call, so a request without axes turns an earlier axis
    // override off instead of keeping it.
    s_axis_override = any ? 1 : 0;
    s_axis_st = st;
}

// The text goes into the status reply unquoted, so it has to be a complete JSON object by itself.
// snprintf bounds it to the caller's buffer.
void pad_slot(char* out, size_t size, int n)
{
    uint8_t s[4] = {0, 0, 0, 0};
    sio_get_pad_sticks(n, s);
    std::snprintf(out, size, "{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"sticks\":[%u,%u,%u,%u]}",
                  sio_get_pad_buttons_slot(n), sio_get_pad_connected(n) ? "true" : "false",
                  sio_get_pad_analog(n) ? "true" : "false", s[0], s[1], s[2], s[3]);
}

}  // namespace

void handle_set_input(int id, const char* req)
{
    char t[32];
    if (!json_get_str(req, "buttons", t, sizeof t)) return send_error(id, "missing buttons");
    // The member is hex text here, with or without a 0x prefix, while handle_press reads the same
    // member as an integer.
    s_input_override = static_cast<int>(std::strtoul(t, nullptr, 16));
    s_input_frames = 0;
    set_axes(req);
    send_ok(id);
}

void handle_press(int id, const char* req)
{
    const int32_t b = json_get_int(req, "buttons", -1);
    // The default of -1 folds a missing member and a negative one into the same refusal. It comes
    // before the first write, so a refused press leaves the current override alone.
    if (b < 0) return send_error(id, "missing buttons");
    s_input_override = b;
    s_input_frames = json_get_int(req, "frames", 2);
    set_axes(req);
    send_ok(id);
}

void handle_pad_status(int id, const char*)
{
    char s0[160], s1[160];
    pad_slot(s0, sizeof s0, 0);
    pad_slot(s1, sizeof s1, 1);
    const uint32_t a = s_axis_st;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":%s,\"slot1\":%s,\"override\":%d,"
                          "\"override_frames\":%d,\"override_axes\":[%u,%u,%u,%u],\"override_axes_valid\":%s}\n",
                          id, sio_get_pad_buttons_slot(0), s0, s1, s_input_override, s_input_frames, a & 0xFF,
                          (a >> 8) & 0xFF, (a >> 16) & 0xFF, a >> 24, s_axis_override ? "true" : "false");
}

void handle_clear_input(int id, const char*)
{
    // The route is stopped but its steps and count stay, so handle_input_route_start can play it
    // again from the beginning.
    s_input_route_active = 0;
    s_input_route_index = 0;
    s_input_route_remaining = 0;
    s_input_override = -1;
    s_input_frames = 0;
    s_axis_override = 0;
    s_axis_st = 0x80808080u;
    send_ok(id);
}

void handle_input_route_clear(int id, const char*)
{
    s_input_route_active = 0;
    // A zero count is enough to empty the table, since the next append writes from slot 0 again.
    s_input_route_count = s_input_route_index = 0;
    s_input_route_remaining = 0;
    send_ok(id);
}

void handle_input_route_append(int id, const char* req)
{
    // Refusing here keeps the step table and its count unchanged by appends while a route is
    // playing.
    if (s_input_route_active) return send_error(id, "input route is active");
    const int32_t frames = json_get_int(req, "frames", -1);
    if (frames <= 0) return send_error(id, "frames must be positive");
    const int32_t buttons = json_get_int(req, "buttons", -1);
    if (buttons < 0 || buttons > 0xFFFF) return send_error(id, "buttons must be a 16-bit pad word");
    // The test precedes the post-increment below, so the highest index written is kInputRouteSteps
    // - 1.
    if (s_input_route_count >= kInputRouteSteps) return send_error(id, "input route is full");
    s_input_route[s_input_route_count++] = InputRouteStep{frames, static_cast<uint16_t>(buttons)};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, s_input_route_count);
}

void handle_input_route_start(int id, const char*)
{
    // Step 0 is read below, so at least one step must exist.
    if (s_input_route_count == 0) return send_error(id, "input route is empty");
    s_input_override = -1;
    s_input_frames = 0;
    s_axis_override = 0;
    s_input_route_index = 0;
    s_input_route_remaining = s_input_route[0].frames;
    // Set last, once the index and the remaining frames describe step 0.
    s_input_route_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"start_frame\":%" PRIu64 "}\n", id, s_input_route_count,
                          s_frame_count);
}

// Index and count are kept, so the status command still shows where the route stopped. A later
// start begins at step 0 and does not resume.
void handle_input_route_stop(int id, const char*)
{
    s_input_route_active = 0;
    s_input_route_remaining = 0;
    send_ok(id);
}

void handle_input_route_status(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"index\":%u,\"remaining\":%u}\n", id,
                          s_input_route_active ? "true" : "false", s_input_route_count, s_input_route_index,
                          static_cast<uint32_t>(s_input_route_remaining));
}

}  // namespace dbgsrv
