/* TCP sockets of the host OS: loopback listeners and their accepted connections, for the debug
 * server. May call only the C library and the OS socket API. Plain C. */
#ifndef PSX_PLATFORM_NET_SOCKET_H
#define PSX_PLATFORM_NET_SOCKET_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
typedef unsigned long long PsxSocket; /* a Winsock SOCKET */
#define PSX_SOCKET_INVALID (~0ull)
#else
typedef int PsxSocket;
#define PSX_SOCKET_INVALID (-1)
#endif

/* Start and release the socket library (nothing to do on POSIX; kept for symmetry). */
int psx_net_startup(void);
void psx_net_cleanup(void);

/* A TCP socket, or PSX_SOCKET_INVALID with the OS error in *err (err may be NULL). */
PsxSocket psx_net_tcp_socket(int* err);
/* Address reuse on. 0 on success, else the OS error. */
int psx_net_set_reuse(PsxSocket s);
/* Binds to 127.0.0.1:port (port 0 picks a free one). 0 on success, else the OS error. */
int psx_net_bind_loopback(PsxSocket s, unsigned port);
/* The local port a bound socket has, 0 when unknown. */
unsigned psx_net_local_port(PsxSocket s);
/* 0 on success, else the OS error. */
int psx_net_listen(PsxSocket s, int backlog);
/* A connection, or PSX_SOCKET_INVALID (error or the listener was shut down). */
PsxSocket psx_net_accept(PsxSocket listener);
/* Blocking mode on (1) or off (0). 0 on success. */
int psx_net_set_blocking(PsxSocket s, int on);
/* Receive and send time-outs in milliseconds (0 = none). 0 on success. */
int psx_net_set_recv_timeout(PsxSocket s, unsigned ms);
int psx_net_set_send_timeout(PsxSocket s, unsigned ms);
/* Bytes received (0 = peer closed, negative = error or time-out). */
long psx_net_recv(PsxSocket s, void* buf, size_t len);
/* Bytes sent without raising SIGPIPE (negative = error or time-out). */
long psx_net_send(PsxSocket s, const void* buf, size_t len);
/* A client connection to 127.0.0.1:port (blocking), or PSX_SOCKET_INVALID. */
PsxSocket psx_net_connect_loopback(unsigned port);
/* Ends the sending side; a later recv still reads what the peer sends. */
void psx_net_shutdown_send(PsxSocket s);
/* Ends both sides; wakes a thread blocked in accept or recv on s. */
void psx_net_shutdown_both(PsxSocket s);
void psx_net_close(PsxSocket s);

#ifdef __cplusplus
}
#endif

#endif
