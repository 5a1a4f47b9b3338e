/* Local UDP port probe over BSD sockets: whether an IPv4 datagram socket can be bound to the
 * wildcard address and a port. Plain C. */
#ifndef PSX_PLATFORM_UDP_PROBE_H
#define PSX_PLATFORM_UDP_PROBE_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a UDP socket bound to 0.0.0.0:port (no socket options) right now; the socket is closed
 * again at once. 0 for a port outside 1..65535, a socket that cannot be made or a failed bind. */
int psx_udp_port_bindable(unsigned port);

#ifdef __cplusplus
}
#endif

#endif
