/* Spin program for the whole-system benchmark: waits for VBLANK through the kernel's VBLANK
 * event (a flag set by the event handler, polled in a loop), then stops in a bare
 * branch-to-self loop until the host ends the run. */
#include "psx_guest.h"

unsigned OpenEvent(unsigned cls, unsigned spec, unsigned mode, void (*fn)(void));
int EnableEvent(unsigned ev);
int EnterCriticalSection(void);
void ExitCriticalSection(void);

#define WAIT_FRAMES 300

static volatile int s_vblanks;

static void on_vblank(void) { ++s_vblanks; }

int main(void) {
    int frame;
    EnterCriticalSection();
    EnableEvent(OpenEvent(0xF2000003u, 2, 0x1000, on_vblank));
    ExitCriticalSection();
    for (frame = 1; frame <= WAIT_FRAMES; ++frame)
        while (s_vblanks < frame) {}
    tty_puts("bench_spin: waited\n");
    __asm__ volatile(".set noreorder\n1: b 1b\n nop\n.set reorder");
    return 0;
}
