// Local UDP port probe over Winsock 2.
#include "platform/udp_probe.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

// Tests a port by really binding a UDP socket to it on all IPv4 interfaces and closing it at once,
// so the answer holds only for that moment; a port outside 1 to 65535 or a Winsock failure gives
// 0.
extern "C" int psx_udp_port_bindable(unsigned port)
{
    if (port < 1 || port > 65535) return 0;
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 0;
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    int ok = 0;
    if (s != INVALID_SOCKET) {
        sockaddr_in addr;
        std::memset(&addr, 0, sizeof addr);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<u_short>(port));
        ok = bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        closesocket(s);
    }
    WSACleanup();
    return ok;
}
