// What the guest wrote to its TTY: the open BIOS kernel's ring (putchar and printf through the
// kernel) and the mailbox text that our own guest programs append.
#pragma once

#include <string>

namespace PSXVarnokV4 {

// The kernel's TTY ring, oldest byte first (at most the ring's size); "" before the kernel ran.
std::string openbios_tty_text();
// The mailbox TTY text; "" when the program wrote none.
std::string mailbox_tty_text();

}  // namespace PSXVarnokV4
