/* A launcher-side harness in plain C: it sees mods only through the provider table and its
 * records, as the launcher does, and writes what it lists as text lines. */
#include "tests/mods/provider/provider_harness.h"

#include <stdio.h>
#include <string.h>

/* Adds line to the terminated text already in out, where cap is the size of the whole buffer. Text
   that does not fit is cut without notice, and the result stays terminated. */
static void append(char* out, int cap, const char* line)
{
    size_t used = strlen(out);
    /* Stops when only the terminator still fits: with cap 8 and 7 characters used, nothing is
       added. */
    if (used + 1 >= (size_t)cap) return;
    snprintf(out + used, (size_t)cap - used, "%s", line);
}

void harness_list_packages(const VarnokLauncherCModProvider* p, char* out, int cap)
{
    /* Makes out an empty string first, since append measures what is already there; cap must be at
       least 1. */
    out[0] = 0;
    int n = p->package_count(p->user);
    for (int i = 0; i < n; ++i) {
        VarnokLauncherCModPackage rec;
        char line[512];
        /* An unreadable package still gets a line, so the listing shows that the count and the
           records disagree. */
        if (!p->package_get(p->user, i, &rec)) {
            append(out, cap, "(none)\n");
            continue;
        }
        snprintf(line, sizeof line, "%s %s enabled=%d removable=%d options=%d versions=", rec.id, rec.version,
                 rec.has_enabled_feature, rec.removable, rec.option_count);
        append(out, cap, line);
        int vn = p->version_count(p->user, rec.id);
        for (int v = 0; v < vn; ++v) {
            VarnokLauncherCModVersion ver;
            if (!p->version_get(p->user, rec.id, v, &ver)) continue;
            snprintf(line, sizeof line, "%s%s%s", v ? "," : "", ver.version, ver.selected ? "*" : "");
            append(out, cap, line);
        }
        append(out, cap, "\n");
    }
}

void harness_list_features(const VarnokLauncherCModProvider* p, char* out, int cap)
{
    out[0] = 0;
    int n = p->feature_count(p->user);
    for (int i = 0; i < n; ++i) {
        VarnokLauncherCModFeature f;
        char line[768];
        /* Unlike a package, a feature that cannot be read is left out without a line. */
        if (!p->feature_get(p->user, i, &f)) continue;
        snprintf(line, sizeof line, "%s/%s enabled=%d options=%d diag=%s\n", f.package_id, f.id, f.enabled,
                 f.option_count, f.has_diagnostic ? f.diagnostic : "-");
        append(out, cap, line);
    }
}
