// POSIX sockets behind platform/net/socket.h.
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

extern "C" {

int psx_net_startup(void) { return 0; }
void psx_net_cleanup(void) {}

PsxSocket psx_net_tcp_socket(int* err)
{
    // The flag is set as the socket is made, leaving no moment in which a child started by another
    // thread could inherit it.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0 && err) *err = errno;
    return s < 0 ? PSX_SOCKET_INVALID : s;
}

// Must come before psx_net_bind_loopback to have an effect: on Linux it lets a restarted listener
// bind while old connections on the port are still in TIME_WAIT.
int psx_net_set_reuse(PsxSocket s)
{
    const int on = 1;
    return ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 0 : errno;
}

int psx_net_bind_loopback(PsxSocket s, unsigned port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // port has to lie within 0 to 65535, as the cast keeps just the low 16 bits.
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
}

// The way to learn which port the system picked after a bind to port 0.
unsigned psx_net_local_port(PsxSocket s)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

int psx_net_listen(PsxSocket s, int backlog) { return ::listen(s, backlog) == 0 ? 0 : errno; }

PsxSocket psx_net_accept(PsxSocket listener)
{
    for (;;) {
        const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) return c;
        if (errno != EINTR) return PSX_SOCKET_INVALID;
    }
}

int psx_net_set_blocking(PsxSocket s, int on)
{
    // The flags are read first so that the other ones survive the change.
    const int f = ::fcntl(s, F_GETFL, 0);
    if (f < 0) return errno;
    return ::fcntl(s, F_SETFL, on ? (f & ~O_NONBLOCK) : (f | O_NONBLOCK)) == 0 ? 0 : errno;
}

// Splits ms because tv_usec must stay below one million: 1500 becomes 1 s and 500000 us. 0 gives a
// zero timeval, which means no time-out.
static int set_timeout(PsxSocket s, int opt, unsigned ms)
{
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return ::setsockopt(s, SOL_SOCKET, opt, &tv, sizeof tv) == 0 ? 0 : errno;
}

int psx_net_set_recv_timeout(PsxSocket s, unsigned ms) { return set_timeout(s, SO_RCVTIMEO, ms); }
int psx_net_set_send_timeout(PsxSocket s, unsigned ms) { return set_timeout(s, SO_SNDTIMEO, ms); }

long psx_net_recv(PsxSocket s, void* buf, size_t len)
{
    for (;;) {
        const ssize_t n = ::recv(s, buf, len, 0);
        // Only an interrupted call is repeated; a time-out comes back as -1 with errno EAGAIN.
        // Each repeat starts the time-out afresh.
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

// May send fewer bytes than len, so a caller with more to send goes on from the returned count. A
// connection closed by the peer shows as -1 with errno EPIPE.
long psx_net_send(PsxSocket s, const void* buf, size_t len)
{
    for (;;) {
        const ssize_t n = ::send(s, buf, len, MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

PsxSocket psx_net_connect_loopback(unsigned port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return PSX_SOCKET_INVALID;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return PSX_SOCKET_INVALID;
    }
    return s;
}

void psx_net_shutdown_send(PsxSocket s) { ::shutdown(s, SHUT_WR); }
// The descriptor stays open after this, so its number cannot be reused under a thread just waking
// up; psx_net_close releases it.
void psx_net_shutdown_both(PsxSocket s) { ::shutdown(s, SHUT_RDWR); }
void psx_net_close(PsxSocket s)
{
    // PSX_SOCKET_INVALID is -1 here, so closing a socket that was never made does nothing.
    if (s >= 0) ::close(s);
}

}
