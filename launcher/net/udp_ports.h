/* Netplay page helpers: free local UDP ports and the port of a "host:port" endpoint text.
 * May call platform/udp_probe.h and the C library. */
#ifndef PSX_LAUNCHER_NET_UDP_PORTS_H
#define PSX_LAUNCHER_NET_UDP_PORTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LAUNCHER_DEFAULT_PORT 7777

int launcher_udp_port_available(unsigned port);
/* First bindable port of start, start + 1, ... (count <= 0: 32; start outside 1..65535: 7777;
 * never past 65535), or -1. */
int launcher_udp_find_free_port(unsigned start, int count);
/* "0.0.0.0:<first free port of 7778..7809>" into buf: 0, or -1 (no port, size < 16, cut). */
int launcher_udp_prepare_guest_bind(char* buf, size_t size);
/* The port after the last ':' when it is 1..65535, else 7777. */
unsigned launcher_endpoint_port(const char* endpoint);
/* Rewrites the text as "<host>:<port>" (host: the part before the last ':', at most 63
 * characters, "0.0.0.0" when empty): 0, or -1 (bad arguments: text unchanged; or cut). */
int launcher_endpoint_set_port(char* endpoint, size_t size, unsigned port);

#ifdef __cplusplus
}
#endif

#endif
