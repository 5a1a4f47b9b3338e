// Environment switches on Windows: the C runtime's copy of the process environment.
#include "platform/env.h"

#include <cerrno>
#include <cstdlib>

extern "C" {

const char* psx_env_get(const char* name) { return std::getenv(name); }

int psx_env_switch(const char* name, int* cache) {
    if (*cache < 0) {
        const char* v = std::getenv(name);
        *cache = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return *cache;
}

int psx_env_switch_one(const char* name, int* cache) {
    if (*cache < 0) {
        const char* v = std::getenv(name);
        *cache = (v && v[0] == '1') ? 1 : 0;
    }
    return *cache;
}

long long psx_env_int(const char* name, long long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    errno = 0;
    long long r = std::strtoll(v, &end, 0);
    if (errno || !end || *end) return fallback;
    return r;
}

}
