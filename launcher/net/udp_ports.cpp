/*
 * Answers which local UDP ports can be bound and reads or rewrites the port in "host:port" text.
 * The search and the guest bind text both rest on the single probe wrapper, while the endpoint
 * functions work on text alone. No state is kept between calls.
 */
#include "launcher/net/udp_ports.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/udp_probe.h"

extern "C" int launcher_udp_port_available(unsigned port)
{
    return psx_udp_port_bindable(port);
}

extern "C" int launcher_udp_find_free_port(unsigned start, int count)
{
    if (count <= 0) count = 32;
    if (start < 1 || start > 65535) start = LAUNCHER_DEFAULT_PORT;
    // Stops at the count or at 65535, whichever comes first: start 65530 with count 32 tries six
    // ports.
    for (unsigned p = start; p <= 65535 && p < start + static_cast<unsigned>(count); ++p)
        if (launcher_udp_port_available(p)) return static_cast<int>(p);
    return -1;
}

extern "C" int launcher_udp_prepare_guest_bind(char* buf, size_t size)
{
    const int port = launcher_udp_find_free_port(7778, 32);
    if (port < 0 || !buf || size < 16) return -1;
    const int n = std::snprintf(buf, size, "0.0.0.0:%d", port);
    return n < 0 || static_cast<size_t>(n) >= size ? -1 : 0;
}

extern "C" unsigned launcher_endpoint_port(const char* endpoint)
{
    if (!endpoint || !endpoint[0]) return LAUNCHER_DEFAULT_PORT;
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon || !colon[1]) return LAUNCHER_DEFAULT_PORT;
    unsigned long v = 0;
    for (const char* p = colon + 1; *p; ++p) {
        if (*p < '0' || *p > '9') return LAUNCHER_DEFAULT_PORT;
        v = v * 10 + static_cast<unsigned>(*p - '0');
        // Testing after every digit ends the loop before v can overflow, however long the digits
        // run.
        if (v > 65535) return LAUNCHER_DEFAULT_PORT;
    }
    return v >= 1 ? static_cast<unsigned>(v) : LAUNCHER_DEFAULT_PORT;
}

extern "C" int launcher_endpoint_set_port(char* endpoint, size_t size, unsigned port)
{
    if (!endpoint || size < 4 || port < 1 || port > 65535) return -1;
    char host[64];
    const char* colon = std::strrchr(endpoint, ':');
    size_t n = colon ? static_cast<size_t>(colon - endpoint) : std::strlen(endpoint);
    if (n > 63) n = 63;
    // The host is copied out first because the snprintf below writes over the buffer it came from.
    std::memcpy(host, endpoint, n);
    host[n] = 0;
    if (!host[0]) std::snprintf(host, sizeof host, "0.0.0.0");
    const int w = std::snprintf(endpoint, size, "%s:%u", host, port);
    return w < 0 || static_cast<size_t>(w) >= size ? -1 : 0;
}
