/* Environment switches. Every PSX_ switch is read once on first use and cached in a tri-state
 * int owned by the caller (negative = not read yet, 0 = off, 1 = on). */
#ifndef PSX_PLATFORM_ENV_H
#define PSX_PLATFORM_ENV_H

#ifdef __cplusplus
extern "C" {
#endif

/* The variable's value, or NULL when it is not set. */
const char* psx_env_get(const char* name);

/* On when set, non-empty and not beginning with '0'. Caches into *cache. */
int psx_env_switch(const char* name, int* cache);

/* On only when the value begins with '1'. Caches into *cache. */
int psx_env_switch_one(const char* name, int* cache);

/* Integer value (decimal, or hex with 0x), or fallback when unset, empty or malformed.
 * Not cached: callers keep the result in their own once-read state. */
long long psx_env_int(const char* name, long long fallback);

#ifdef __cplusplus
}
#endif

#endif
