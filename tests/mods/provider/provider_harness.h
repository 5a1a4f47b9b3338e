/* The plain-C launcher harness of the provider tests. */
#ifndef PSX_TESTS_MODS_PROVIDER_HARNESS_H
#define PSX_TESTS_MODS_PROVIDER_HARNESS_H

#include "mods/provider/mod_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One line per package: "id version enabled=E removable=R options=N versions=v1,v2*". */
void harness_list_packages(const VarnokLauncherCModProvider* p, char* out, int cap);
/* One line per feature: "pkg/feature enabled=E options=N diag=TEXT|-". */
void harness_list_features(const VarnokLauncherCModProvider* p, char* out, int cap);

#ifdef __cplusplus
}
#endif

#endif
