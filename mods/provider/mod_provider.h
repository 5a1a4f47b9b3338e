/* Launcher mod provider: the table of C functions and the fixed-size records through which the
 * launcher lists, edits, installs and commits mods. May call the mod runtime's state and commit
 * and the package catalogue. Plain C records; the accessor is C++. */
#ifndef PSX_MODS_PROVIDER_MOD_PROVIDER_H
#define PSX_MODS_PROVIDER_MOD_PROVIDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Defines the records and the function table that pass between the launcher and the mod code. The
// launcher asks for a count, then calls the matching getter with indices from zero, handing in a
// record that the getter fills. Text is copied into fixed arrays, so a record owns its strings and
// stays usable after the catalogue changes. Edits go by package, feature and option id instead of
// index. The layout is shared by both sides, so a changed field size or order needs both rebuilt
// together.
typedef struct VarnokLauncherCModAuthorLink {
    char name[64];
    char url[256];
} VarnokLauncherCModAuthorLink;

typedef struct VarnokLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    VarnokLauncherCModAuthorLink author_links[8];
    // Entries filled in author_links, 0 to 8; those past it are zeroed.
    int author_link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char notice[256];
    // 1 while one or more features of the selected version are on, which also forces removable to
    // 0.
    int has_enabled_feature;
    int option_count;
    int removable;
    int has_notice;
} VarnokLauncherCModPackage;

typedef struct VarnokLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    // The number of the option's ModOptionType value, so reordering that enum changes what the
    // launcher reads.
    int type;
    // minimum and maximum are filled for integer options and stay 0 for the other types.
    int64_t minimum;
    int64_t maximum;
    int64_t step;
    int choice_count;
    // 1 while the option named as this one's switch, in the same feature, holds "true".
    int disabled;
} VarnokLauncherCModOption;

typedef struct VarnokLauncherCModChoice {
    char value[128];
    char label[128];
} VarnokLauncherCModChoice;

typedef struct VarnokLauncherCModVersion {
    char version[32];
    // 1 for the version whose details the package and feature records show.
    int selected;
    int removable;
} VarnokLauncherCModVersion;

typedef struct VarnokLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char author[96];
    VarnokLauncherCModAuthorLink author_links[8];
    int author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    // Message of the first diagnostic that concerns the feature; the full set comes from
    // diagnostic_count and diagnostic_get.
    char diagnostic[256];
    int enabled;
    // Counts this feature's options alone, the index range for feature_option_get; the package
    // record's count spans all its features.
    int option_count;
    int has_diagnostic;
    int reserved;
    int hidden;
    // Limited to 0, 1 or 2; other values are reported as 0.
    int channel;
} VarnokLauncherCModFeature;

typedef struct VarnokLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char file_patterns[128];
    char file_description[128];
    int required;
    // 1 when the chosen path exists and is of the right kind, a folder for folder formats and a
    // regular file otherwise.
    int present;
    char format[64];
} VarnokLauncherCModResource;

typedef struct VarnokLauncherCModDiagnostic {
    int severity;
    char subject[192];
    char message[512];
    // The opposite side of the conflict, seen from the feature that was asked about.
    char other_package_id[96];
    char other_feature_id[96];
} VarnokLauncherCModDiagnostic;

// Filled by position in provider.cpp, so an entry added, removed or moved here needs the same
// change there. Getters and edits return 1 on success and 0 on failure.
typedef struct VarnokLauncherCModProvider {
    // Handed back as the first argument of each call; the built-in table sets it to null and its
    // functions ignore it.
    void* user;
    int32_t (*package_count)(void* user);
    int32_t (*package_get)(void* user, int index, VarnokLauncherCModPackage* out);
    int32_t (*option_get)(void* user, const char* pkg, int index, VarnokLauncherCModOption* out);
    int32_t (*choice_get)(void* user, const char* pkg, const char* option, int index, VarnokLauncherCModChoice* out);
    int32_t (*version_count)(void* user, const char* pkg);
    int32_t (*version_get)(void* user, const char* pkg, int index, VarnokLauncherCModVersion* out);
    int32_t (*install)(void* user, const char* archive_path);
    int32_t (*remove)(void* user, const char* pkg, const char* version);
    int32_t (*enable)(void* user, const char* pkg, int enabled);
    int32_t (*select)(void* user, const char* pkg, const char* version);
    int32_t (*set_option)(void* user, const char* pkg, const char* option, const char* value);
    int32_t (*commit)(void* user, const char* disc_path);
    // Text of the last failed edit or commit, empty after a success. The pointer is borrowed: copy
    // the text before the next edit or commit.
    const char* (*error)(void* user);
    int32_t (*feature_count)(void* user);
    int32_t (*feature_get)(void* user, int index, VarnokLauncherCModFeature* out);
    int32_t (*feature_option_get)(void* user, const char* pkg, const char* feature, int index,
                                  VarnokLauncherCModOption* out);
    int32_t (*feature_choice_get)(void* user, const char* pkg, const char* feature, const char* option, int index,
                                  VarnokLauncherCModChoice* out);
    int32_t (*feature_enable)(void* user, const char* pkg, const char* feature, int enabled);
    int32_t (*feature_set_option)(void* user, const char* pkg, const char* feature, const char* option,
                                  const char* value);
    int32_t (*diagnostic_count)(void* user, const char* pkg, const char* feature);
    int32_t (*diagnostic_get)(void* user, const char* pkg, const char* feature, int index,
                              VarnokLauncherCModDiagnostic* out);
    // Null in the built-in table, as are archive_description, rejected_count and rejected_get, so
    // test them before use.
    const char* archive_extension;
    const char* archive_description;
    int32_t (*commit_netplay)(void* user, const char* disc_path);
    int32_t (*feature_resource_count)(void* user, const char* pkg, const char* feature);
    int32_t (*feature_resource_get)(void* user, const char* pkg, const char* feature, int index,
                                    VarnokLauncherCModResource* out);
    int32_t (*feature_resource_set_path)(void* user, const char* pkg, const char* feature, const char* resource,
                                         const char* path);
    int32_t (*rejected_count)(void* user);
    int32_t (*rejected_get)(void* user, int index, VarnokLauncherCModDiagnostic* out);
} VarnokLauncherCModProvider;

#ifdef __cplusplus
}

namespace PSXVarnokV4 {
// The one process-wide provider table; the same address on every call.
const VarnokLauncherCModProvider* mod_runtime_launcher_provider();
}  // namespace PSXVarnokV4
#endif

#endif
