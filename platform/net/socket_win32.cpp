// TCP sockets over Winsock 2: loopback listeners that no other socket may share
// (SO_EXCLUSIVEADDRUSE), their accepted connections, and client connections for tests.
#include "platform/net/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

extern "C" {

int psx_net_startup(void)
{
    WSADATA wsa;
    const int rc = WSAStartup(MAKEWORD(2, 2), &wsa);
    return rc;
}

void psx_net_cleanup(void) { WSACleanup(); }

PsxSocket psx_net_tcp_socket(int* err)
{
    // Not inheritable: a child process must not keep the listener open.
    const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        if (err) *err = WSAGetLastError();
        return PSX_SOCKET_INVALID;
    }
    if (err) *err = 0;
    return static_cast<PsxSocket>(s);
}

// Windows' SO_REUSEADDR would let another socket take over a listening port; the exclusive
// option is what keeps a second listener out while a restarted one still binds at once.
int psx_net_set_reuse(PsxSocket s)
{
    const BOOL on = TRUE;
    return ::setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                        sizeof on) == 0
               ? 0
               : WSAGetLastError();
}

int psx_net_bind_loopback(PsxSocket s, unsigned port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : WSAGetLastError();
}

unsigned psx_net_local_port(PsxSocket s)
{
    sockaddr_in a{};
    int n = sizeof a;
    if (::getsockname(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

int psx_net_listen(PsxSocket s, int backlog)
{
    return ::listen(static_cast<SOCKET>(s), backlog) == 0 ? 0 : WSAGetLastError();
}

PsxSocket psx_net_accept(PsxSocket listener)
{
    for (;;) {
        const SOCKET c = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
        if (c != INVALID_SOCKET) {
            SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
            return static_cast<PsxSocket>(c);
        }
        if (WSAGetLastError() != WSAEINTR) return PSX_SOCKET_INVALID;
    }
}

int psx_net_set_blocking(PsxSocket s, int on)
{
    u_long nb = on ? 0 : 1;
    return ::ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &nb) == 0 ? 0 : WSAGetLastError();
}

static int set_timeout(PsxSocket s, int opt, unsigned ms)
{
    const DWORD v = ms;
    return ::setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, opt, reinterpret_cast<const char*>(&v), sizeof v) == 0
               ? 0
               : WSAGetLastError();
}

int psx_net_set_recv_timeout(PsxSocket s, unsigned ms) { return set_timeout(s, SO_RCVTIMEO, ms); }
int psx_net_set_send_timeout(PsxSocket s, unsigned ms) { return set_timeout(s, SO_SNDTIMEO, ms); }

long psx_net_recv(PsxSocket s, void* buf, size_t len)
{
    const int n = ::recv(static_cast<SOCKET>(s), static_cast<char*>(buf), len > 0x7FFFFFFF ? 0x7FFFFFFF : int(len), 0);
    return n == SOCKET_ERROR ? -1 : long(n);
}

long psx_net_send(PsxSocket s, const void* buf, size_t len)
{
    const int n =
        ::send(static_cast<SOCKET>(s), static_cast<const char*>(buf), len > 0x7FFFFFFF ? 0x7FFFFFFF : int(len), 0);
    return n == SOCKET_ERROR ? -1 : long(n);
}

PsxSocket psx_net_connect_loopback(unsigned port)
{
    const PsxSocket s = psx_net_tcp_socket(nullptr);
    if (s == PSX_SOCKET_INVALID) return PSX_SOCKET_INVALID;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::closesocket(static_cast<SOCKET>(s));
        return PSX_SOCKET_INVALID;
    }
    return s;
}

void psx_net_shutdown_send(PsxSocket s) { ::shutdown(static_cast<SOCKET>(s), SD_SEND); }
void psx_net_shutdown_both(PsxSocket s)
{
    if (::shutdown(static_cast<SOCKET>(s), SD_BOTH) == 0 || WSAGetLastError() != WSAENOTCONN) return;
    // A listener: Winsock wakes a blocked accept only with a connection, so it gets one that
    // closes at once (its reader sees the end and finds the server stopping).
    const unsigned port = psx_net_local_port(s);
    if (!port) return;
    const PsxSocket c = psx_net_connect_loopback(port);
    if (c != PSX_SOCKET_INVALID) psx_net_close(c);
}
void psx_net_close(PsxSocket s)
{
    if (s != PSX_SOCKET_INVALID) ::closesocket(static_cast<SOCKET>(s));
}

}
