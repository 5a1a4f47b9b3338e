/*
 * Copies the text the guest left in RAM, from the kernel's ring or the mailbox, into host strings.
 * Guest addresses are masked down to offsets in 2 MB of RAM, and nothing is written back.
 */
#include "host/startup/guest_tty.h"

#include <cstring>

#include "core/bus/memory.h"
#include "guest/bios/openbios_layout.h"
#include "guest/include/psx_mailbox.h"

namespace PSXVarnokV4 {

namespace {

uint32_t ram32(uint32_t address)
{
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return w;
}

}  // namespace

std::string openbios_tty_text()
{
    const uint32_t base = OB_TTY_RING;
    if (ram32(base) != OB_TTY_RING_MAGIC) return {};
    const uint32_t count = ram32(base + 4);
    const uint8_t* buf = memory_get_ram_ptr() + ((base + 8) & 0x1FFFFFu);
    const uint32_t keep = count < OB_TTY_RING_BYTES ? count : OB_TTY_RING_BYTES;
    std::string s;
    s.reserve(keep);
    // With a ring of 8 and a count of 10, k runs from 2 to 9 and reads slots 2 to 7, then 0 and 1.
    for (uint32_t k = count - keep; k != count; ++k) s.push_back(static_cast<char>(buf[k % OB_TTY_RING_BYTES]));
    return s;
}

std::string mailbox_tty_text()
{
    uint32_t n = ram32(PSX_MAILBOX_TTY_LEN_ADDR);
    // The length comes from guest memory, so it is capped before it sizes the copy.
    if (n > PSX_MAILBOX_TTY_SIZE) n = PSX_MAILBOX_TTY_SIZE;
    return std::string(reinterpret_cast<const char*>(memory_get_ram_ptr() + (PSX_MAILBOX_TTY_ADDR & 0x1FFFFFu)), n);
}

}  // namespace PSXVarnokV4
