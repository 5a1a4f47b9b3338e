// The debug server over Winsock under wine, for win_debug_server_systest.py: listens on the
// loopback port its argument names, prints it, and polls the way the run loop does until a client's "quit" ends the
// program (or a minute passes).
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "diagnostics/debug_server.h"
#include "diagnostics/server/debug_server.h"

int main(int argc, char** argv)
{
    if (argc != 2) return 1;
    debug_server_init(std::atoi(argv[1]));
    const unsigned port = debug_server_bound_port();
    std::printf("listening %u\n", port);
    std::fflush(stdout);
    if (!port) return 1;
    for (int i = 0; i < 6000; ++i) {
        debug_server_poll();
        Sleep(10);
    }
    std::printf("no quit came\n");
    return 2;
}
