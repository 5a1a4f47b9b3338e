// Mod packages: the records a manifest fills, the catalogue of the mods root (scan, archive
// install, selection file and selection operations) and the version rules. Main thread only.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace PSXVarnokV4 {

// Defines the records that describe a mod package, the user's choices about it, and the manager
// that holds both. Records refer to each other by text id, not by pointer: a ModPackage owns flat
// lists, and most entries name their owning feature. The catalogue maps package id, then version
// text, to a package, while selections is a separate map by package id, so a rescan can rebuild
// one and keep the other. ModResolution is only declared here, which is enough for a return type;
// code that calls resolve needs its full definition.
struct ModResolution;  // mods/resolve/mod_resolution.h

// strip_developer_features tests for equality with developer and does not rank the numbers, so a
// channel added later is kept unless that test is extended.
enum class ModChannel : int32_t { stable = 0, experimental = 1, developer = 2 };
// Tells which tree a package was read from. scan_root assigns it after the manifest has been read.
enum class ModPackageOrigin : int32_t { bundled = 0, installed = 1 };
// Decides how valid_option_value reads the text: "true" or "false", the value of one listed
// choice, or a canonical integer on the option's step grid.
enum class ModOptionType : int32_t { boolean = 0, choice = 1, integer = 2 };
enum class ModPatchTarget : int32_t { main_exe = 0, disc_raw = 1, disc_user = 2 };
// The accepted names are the rows in parse_value_encoding. An enumerator added here cannot be
// reached from text until it has a row there.
enum class ModValueEncoding : int32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
// Written in text as the enumerator names; parse_integer_predicate_op does not accept symbols such
// as "<=".
enum class ModIntegerPredicateOp : int32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };
enum class ModConstraintKind : int32_t { ordered_integer = 0, requires_feature = 1 };
enum class ModOrderDirection : int32_t { nondecreasing = 0, nonincreasing = 1 };

using ModConditions = std::map<std::string, std::string>;
using ModBytes = std::vector<uint8_t>;

struct ModAuthorLink {
    std::string name;
    std::string url;
};

struct ModTarget {
    std::string game_id;
    std::string exe_sha256;
    std::string disc_sha256;
};

struct ModRequirement {
    std::string id;
    std::string version = "*";
};

// A part of a package that can be switched on its own. Options, patches, overlays, plugins,
// resources and constraints point back to it through its id.
struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group = "General";
    // This channel, not the one of the package, decides whether the feature is stripped when
    // developer features are unavailable.
    ModChannel channel = ModChannel::stable;
    bool default_enabled = false;
    bool hidden = false;
    // package_is_legacy needs this flag on the only feature of the package; with a second feature
    // present the package does not count as legacy.
    bool legacy = false;
};

struct ModChoice {
    // The text that is compared with a selected value. The label plays no part in that test.
    std::string value;
    std::string label;
};

// Identified by feature and id together. Values travel as text whatever the type is, and
// valid_option_value decides whether a text fits.
struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    ModOptionType type = ModOptionType::boolean;
    std::string default_value;  // "default"
    // Used for integer options, with both ends allowed. With min 1, max 10 and step 3 the valid
    // texts are "1", "4", "7" and "10". An option left at these defaults accepts only "0".
    int64_t min = 0;
    int64_t max = 0;
    // Must be above zero: valid_option_value refuses every integer text otherwise.
    int64_t step = 1;
    // Consulted only for the choice type. With an empty list no text is valid.
    std::vector<ModChoice> choices;
    std::string disabled_by;
};

struct ModResource {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string format = "file";
    bool required = false;
};

// One record serves both kinds, so the fields of the other kind can simply stay empty. Its feature
// id lets it be dropped together with that feature.
struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    ModOrderDirection direction = ModOrderDirection::nondecreasing;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

struct ModPatchField {
    int64_t offset = 0;
    ModBytes replace;
    std::string option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;
};

// One change to the executable or the disc, owned by a feature. The byte lists are held by value,
// so copying a package copies them too.
struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    int64_t location = 0;
    ModBytes expected;
    ModBytes replace;
    std::string replace_from_option;
    ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
    int64_t replace_from_offset = 0;
    int64_t replace_from_addend = 0;
    bool omit_when_default = false;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
    // Needed as a separate flag because the defaults below, eq and 0, are themselves a meaningful
    // test and cannot stand for "no test".
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    int64_t order = 0;
};

struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    int64_t offset = 0;
    std::filesystem::path file;
    std::string sha256;
    std::string expected_sha256;
    // Unsigned, while offset is signed. In a mixed comparison or sum a negative offset converts to
    // a huge number, so test its sign first.
    uint64_t size = 0;
    ModConditions conditions;
    // Needed because when_feature_enabled is false by default, and false alone cannot tell an
    // absent condition from one that names a disabled feature.
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_feature;
    bool when_feature_enabled = false;
    int64_t order = 0;
};

struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditions conditions;
    int64_t order = 0;
};

// Belongs to the package as a whole: unlike a patch or an overlay it carries no feature id.
struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
};

// Owns everything read from one manifest. find_feature and find_option hand out pointers into
// these vectors, so adding or erasing entries invalidates them.
struct ModPackage {
    int32_t format_version = 0;
    // Together with version this is the key in the catalogue, and scan_root requires both to equal
    // the names of the folders that hold the manifest.
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string save_compatibility = "shared";
    ModChannel channel = ModChannel::stable;
    // The default is only a placeholder during reading; scan_root overwrites it for each package
    // it accepts.
    ModPackageOrigin origin = ModPackageOrigin::installed;
    // Set for an installed package when the catalogue held a bundled version of the same id as it
    // was added. The version numbers need not match.
    bool has_bundled_copy = false;
    std::filesystem::path directory;
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
};

// The choices for one feature of one package. The maps hold text by id, so an entry can outlive
// the option or resource it names.
struct ModFeatureSelection {
    bool enabled = false;
    bool explicit_choice = false;
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> resources;
};

// The choices for one package id. The version is kept as text and can name one that a later scan
// no longer finds.
struct ModSelection {
    bool enabled = false;
    std::string version;
    std::map<std::string, std::string> values;
    std::map<std::string, ModFeatureSelection> features;
};

// Check valid before using the numbers: a default record reads as 0.0.0, which is also a
// well-formed version.
struct ParsedVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;
    bool valid = false;
};

using ModCatalogue = std::map<std::string, std::map<std::string, ModPackage>>;
// Option id -> value text, for the ordered-integer test.
using ModValueSource = std::function<std::string(const std::string& option_id)>;

// ---- Records and small rules ----
const char* mod_channel_name(ModChannel channel);
// The output stays unchanged on false, so a caller can preset a default and ignore an unknown
// name, or report it.
bool mod_channel_from_name(const std::string& text, ModChannel& out);
bool parse_value_encoding(const std::string& text, ModValueEncoding& out);
bool parse_integer_predicate_op(const std::string& text, ModIntegerPredicateOp& out);
// 1-96 of a-z 0-9 - . _, not starting or ending with '.'.
bool valid_mod_id(const std::string& text);
// Exactly 64 characters 0-9 a-f.
bool is_lowercase_sha256(const std::string& text);
// The whole text as a decimal conversion prints it: no sign but '-', no leading zeros, no "-0".
bool parse_canonical_int64(const std::string& text, int64_t& out);
bool parse_hex_bytes(const std::string& text, ModBytes& bytes);
bool package_is_legacy(const ModPackage& package);
const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id);
const ModOption* find_option(const ModPackage& package, const std::string& feature_id, const std::string& option_id);
bool valid_option_value(const ModOption& option, const std::string& text);

// ---- Conditions and constraints ----
bool feature_effectively_enabled(const ModPackage& package, const ModSelection& selection, const std::string& feature_id);
bool package_active(const ModPackage& package, const ModSelection& selection);
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id);
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature_id, const std::string& resource_id);
// The last three are pointers so that null, meaning not given, stays distinct from an empty text.
std::string prospective_option_value(const ModPackage& package, const ModSelection& selection,
                                     const std::string& feature_id, const std::string& option_id,
                                     const std::string* prospective_feature = nullptr,
                                     const std::string* prospective_option = nullptr,
                                     const std::string* prospective_value = nullptr);
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditions& conditions);
// Takes its values from a function instead of a selection, so the same test can be run on values
// that are not stored anywhere. The runtime form below takes the selection itself.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint, const ModValueSource& values,
                          std::string* reason = nullptr);
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* reason = nullptr);
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* reason);
// Takes the selection by non-const reference, unlike the tests above, so a caller that may need
// the old state should copy it first.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& applying, std::string* error);
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);

// ---- Versions ----
ParsedVersion parse_semver(const std::string& text);
// Needed for ordering, since version texts sort wrongly as strings: "1.10.0" comes before "1.9.0"
// byte by byte, yet is the later version.
int compare_semver(const std::string& a, const std::string& b);
bool version_satisfies(const std::string& version, const std::string& requirement);

// ---- Files ----
// Whole file of at most 256 MiB.
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* error);
// Archive entry names and package-relative file names: 1-512 bytes, relative, no empty/./.. element.
bool safe_archive_name(const std::string& name);
// TOML basic-string form of the text.
std::string quote_toml(const std::string& text);
const ModPackage* find_selected(const ModCatalogue& packages, const std::string& id, const ModSelection& selection);

// Holds the root, the catalogue and the user's selections. Construction and set_root read nothing
// from disk; scan has to run before packages has entries.
class ModPackageManager {
public:
    // With the default empty root, bundled_root() is the relative path "bundled", which resolves
    // against the current directory.
    explicit ModPackageManager(std::filesystem::path root = {});

    // Use set_root to change it: a direct assignment would leave packages and selections of the
    // former root in place.
    std::filesystem::path root;
    // Read while scanning. Stripping deletes records, so switching this on shows the developer
    // features only after another scan.
    bool developer_features_available = true;
    // Problems that did not stop the last scan, such as a bad manifest. Look here even when scan
    // returned true.
    std::vector<std::string> warnings;
    // The inner map is ordered by the bytes of the version text, not by version, so its last
    // element is not necessarily the newest.
    ModCatalogue packages;
    // Keyed by package id and untouched by scan, so an entry can name a package or version that is
    // absent from the catalogue.
    std::map<std::string, ModSelection> selections;

    void set_root(std::filesystem::path new_root);
    std::filesystem::path bundled_root() const { return root / "bundled"; }
    std::filesystem::path installed_root() const { return root / "installed"; }

    static bool read_manifest(const std::filesystem::path& path, ModPackage& package, std::string* error);
    static bool strip_developer_features(ModPackage& package);

    // After false the catalogue can be partly filled, because packages found before the failure
    // stay in it.
    bool scan(std::string* error);
    // Adds to packages without clearing it, so call scan for a fresh catalogue. The bundled folder
    // has to come before the installed one.
    bool scan_root(const std::filesystem::path& folder, ModPackageOrigin origin, std::string* error);
    void migrate_legacy_root();

    bool save_state(std::string* error) const;
    bool load_state(std::string* error);

    bool install_archive(const std::filesystem::path& archive, std::string* package_id, std::string* version,
                         std::string* error);

    bool set_enabled(const std::string& id, bool on, std::string* error);
    bool select_version(const std::string& id, const std::string& version, std::string* error);
    bool set_option(const std::string& id, const std::string& option, const std::string& value, std::string* error);
    bool set_feature_enabled(const std::string& id, const std::string& feature, bool on, std::string* error);
    bool set_feature_option(const std::string& id, const std::string& feature, const std::string& option,
                            const std::string& value, std::string* error);
    bool set_feature_resource_path(const std::string& id, const std::string& feature, const std::string& resource,
                                   const std::filesystem::path& path, std::string* error);
    bool remove_version(const std::string& id, const std::string& version, std::string* error);

    // scan and set_root clear the catalogue, so a pointer to one of its records must not be kept
    // across either call.
    const ModPackage* selected_package(const std::string& id) const;
    const ModFeature* selected_feature(const std::string& id, const std::string& feature) const;
    bool feature_enabled(const std::string& id, const std::string& feature) const;
    std::string feature_option_value(const std::string& id, const std::string& feature, const std::string& option) const;
    std::filesystem::path feature_resource_path(const std::string& id, const std::string& feature,
                                                const std::string& resource) const;

    // The plan for one game image (mods/resolve/mod_resolution.h): a fresh value every call.
    ModResolution resolve(const std::string& game_id, const std::string& exe_sha256,
                          const std::string& disc_sha256) const;

private:
    // Returns a reference, so whatever it gives for an id without a selection must outlive the
    // call. Being const, it cannot add an entry to selections the way operator[] would.
    const ModSelection& selection_or_default(const std::string& id) const;
};

}  // namespace PSXVarnokV4
