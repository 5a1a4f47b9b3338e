// Resolution of the installed packages and the stored selections into a mod plan: the plan's
// records, patch-to-write generation, the whole-plan conflict checks and the plan fingerprint.
// May call the package model (mods/mod_packages.h), the plugin registry and cdrom/checksum.h.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_packages.h"

namespace PSXVarnokV4 {

struct ModResolution {
    struct Write {
        struct Field {
            uint64_t offset = 0;
            ModBytes bytes;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        uint64_t address = 0;
        ModBytes guard;
        ModBytes bytes;
        std::vector<Field> fields;
        std::string package_id;
        std::string feature_id;
    };
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;
        uint64_t offset = 0;
        ModBytes payload;
        std::string sha256;
        std::string expected_sha256;
        std::string package_id;
        std::string feature_id;
    };
    struct DerivedDisc {
        std::string kind;
        std::filesystem::path patch;
        std::string patch_sha256;
        uint64_t output_size = 0;
        std::string output_sha256;
        std::string package_id;
    };
    struct Plugin {
        std::string id;
        std::string package_id;
        std::string feature_id;
    };
    struct Resource {
        std::string package_id;
        std::string feature_id;
        std::string resource_id;
        std::filesystem::path path;
    };
    struct Diagnostic {
        std::string message;
        std::string resource;
        std::string package_id;
        std::string feature_id;
        std::string other_package_id;
        std::string other_feature_id;
    };

    bool ok = false;
    std::string fingerprint;
    // References into the manager's catalogue: valid until the catalogue next changes (scan,
    // remove_version, set_root). Every other field is the plan's own copy.
    std::vector<const ModPackage*> packages;
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<std::string> errors;
};

using ModActiveSet = std::map<std::string, const ModPackage*>;

struct ModBuiltinResolverContext {
    const ModActiveSet& packages;
    const std::map<std::string, ModSelection>& selections;
};

using ModBuiltinResolver =
    std::function<bool(const ModPackage& package, const ModSelection& selection, const ModBuiltinResolverContext& context,
                       std::vector<ModResolution::Write>& writes, std::vector<std::string>& errors)>;

// ---- Pieces of resolution, shared with the tests ----
// The stored feature selection of a non-legacy feature of the package, or null.
const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  const std::string& feature_id);
// Appends at most one write for the patch, or one error text.
void append_patch_write(const ModPackage& package, const ModSelection& selection, const ModPatch& patch,
                        std::vector<ModResolution::Write>& writes, std::vector<std::string>& errors);
// "main_exe", "disc_raw" or "disc_user" (any other value).
const char* mod_target_name(ModPatchTarget target);
// target ":0x" position "-0x" position+1, positions in lower-case hex.
std::string byte_resource(ModPatchTarget target, uint64_t position);
// The plugin, write and overlay checks, in that order, over the finished contributions.
void check_plan_plugins(ModResolution& plan);
void check_plan_writes(ModResolution& plan);
void check_plan_overlays(ModResolution& plan);

// ---- Fingerprint ----
// Lower-case hex, two digits per byte.
std::string hex_bytes(const ModBytes& bytes);
// SHA-256 of the text's bytes as 64 lower-case hex digits.
std::string fingerprint_text(const std::string& text);
std::string fingerprint_text(const ModBytes& bytes);
// The canonical text of a finished plan: what it depends on and does, one item a line.
std::string plan_canonical_text(const ModResolution& plan, const std::map<std::string, ModSelection>& selections,
                                const std::string& disc_sha256);

}  // namespace PSXVarnokV4
