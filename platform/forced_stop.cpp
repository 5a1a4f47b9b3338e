// The forced-stop routines: a small fixed table that both systems' signal code runs, newest
// first, on the thread that ends the process when a late stop signal forces the end.
#include "platform/signals.h"

#include <atomic>

namespace {

constexpr int kMaxForced = 8;
std::atomic<PsxForcedStopFn> s_forced[kMaxForced];
std::atomic<int> s_forced_count{0};

}  // namespace

extern "C" int psx_platform_at_forced_stop(PsxForcedStopFn fn)
{
    const int i = s_forced_count.load();
    if (!fn || i >= kMaxForced) return 0;
    s_forced[i].store(fn);
    s_forced_count.store(i + 1);
    return 1;
}

extern "C" void psx_platform_run_forced_stops(void)
{
    for (int i = s_forced_count.load() - 1; i >= 0; --i)
        if (PsxForcedStopFn fn = s_forced[i].load()) fn();
}
