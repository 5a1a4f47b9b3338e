// Toolchain backend selection for the compile job: the configured preference, the
// PSX_OVERLAY_BACKEND override and whether a GCC-compatible toolchain was found.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "overlay/overlay.h"
#include "platform/env.h"

namespace {

// Turns the configured text, or a valid environment override, into one of two results, gcc or tcc,
// and keeps that result and its log message for the two query calls at the end.
enum { kGcc = 1, kAuto = 2, kTcc = 3, kAutoNoGcc = 4 };

int s_effective = 0;
char s_backend_msg[256];

void backend_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void backend_log(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_backend_msg, sizeof s_backend_msg, fmt, ap);
    va_end(ap);
}

int preference(const char* text)
{
    // Missing, empty and unknown text all mean auto, so resolving cannot fail.
    if (!text || !text[0]) return kAuto;
    if (std::strcmp(text, "gcc") == 0) return kGcc;
    if (std::strcmp(text, "tcc") == 0) return kTcc;
    if (std::strcmp(text, "auto-no-gcc") == 0) return kAutoNoGcc;
    return kAuto;
}

}  // namespace

extern "C" {

const char* overlay_backend_name(int code)
{
    switch (code) {
    case kGcc: return "gcc";
    case kTcc: return "tcc";
    case kAutoNoGcc: return "auto-no-gcc";
    default: return "auto";
    }
}

int overlay_backend_resolve(const char* configured, int gcc_ok)
{
    int want = preference(configured);
    const char* env = psx_env_get("PSX_OVERLAY_BACKEND");
    if (env && env[0]) {
        // Unknown text in the variable is ignored here; passed to preference() it would turn into
        // auto and displace the configured choice.
        if (std::strcmp(env, "gcc") == 0 || std::strcmp(env, "tcc") == 0 || std::strcmp(env, "auto-no-gcc") == 0 ||
            std::strcmp(env, "auto") == 0)
            want = preference(env);
    }
    // Only auto looks at gcc_ok: an explicit gcc stays gcc with gcc_ok 0, while tcc and
    // auto-no-gcc both end as tcc.
    int eff = kTcc;
    if (want == kGcc) eff = kGcc;
    else if (want == kAuto) eff = gcc_ok ? kGcc : kTcc;
    s_effective = eff;
    backend_log("backend resolved: want=%s effective=%s (gcc_toolchain=%d)", overlay_backend_name(want),
                overlay_backend_name(eff), gcc_ok ? 1 : 0);
    return eff;
}

int overlay_backend_active(void) { return s_effective; }
const char* overlay_backend_last_msg(void) { return s_backend_msg; }

}
