// Selection operations of the launcher: package and feature switches with their requirement
// cascade, version pins, option values, resource paths and the removal of installed versions.
#include "mods/mod_packages.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

namespace {

// Returns false every time, so a refusing caller can report and return in one statement. A null
// error just drops the message.
bool fail(std::string* error, const std::string& message)
{
    if (error) *error = message;
    return false;
}

}  // namespace

// Looks up with find rather than operator[], so a read never adds an entry to selections. An id
// without an entry shares one static default.
const ModSelection& ModPackageManager::selection_or_default(const std::string& id) const
{
    static const ModSelection kDefault;
    auto it = selections.find(id);
    return it == selections.end() ? kDefault : it->second;
}

// Resolves the id through its stored choice: the pinned version, or the highest installed one when
// nothing is pinned. Null when the id is unknown or the pinned version is not installed, so each
// caller must test it.
const ModPackage* ModPackageManager::selected_package(const std::string& id) const
{
    return find_selected(packages, id, selection_or_default(id));
}

const ModFeature* ModPackageManager::selected_feature(const std::string& id, const std::string& feature) const
{
    const ModPackage* p = selected_package(id);
    return p ? find_feature(*p, feature) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string& id, const std::string& feature) const
{
    const ModPackage* p = selected_package(id);
    return p && feature_effectively_enabled(*p, selection_or_default(id), feature);
}

std::string ModPackageManager::feature_option_value(const std::string& id, const std::string& feature,
                                                    const std::string& option) const
{
    const ModPackage* p = selected_package(id);
    return p ? effective_option_value(*p, selection_or_default(id), feature, option) : std::string();
}

fs::path ModPackageManager::feature_resource_path(const std::string& id, const std::string& feature,
                                                  const std::string& resource) const
{
    const ModPackage* p = selected_package(id);
    return p ? effective_resource_path(*p, selection_or_default(id), feature, resource) : fs::path();
}

// The whole-package switch, open to legacy packages only. The first test tells an unknown id from
// a pin whose version is missing. All refusals come before selections[id], so a refused call
// creates no entry.
bool ModPackageManager::set_enabled(const std::string& id, bool on, std::string* error)
{
    if (!packages.count(id)) return fail(error, "package is not installed");
    const ModPackage* p = selected_package(id);
    if (!p) return fail(error, "package/version is not installed");
    if (!package_is_legacy(*p)) return fail(error, "feature-style packages must be enabled per feature");
    selections[id].enabled = on;
    return true;
}

// Only the pin changes. Switches, option values and resource paths stored under the id stay and
// are then read against the newly pinned version.
bool ModPackageManager::select_version(const std::string& id, const std::string& version, std::string* error)
{
    auto it = packages.find(id);
    if (it == packages.end() || !it->second.count(version)) return fail(error, "package version is not installed");
    selections[id].version = version;
    return true;
}

bool ModPackageManager::set_option(const std::string& id, const std::string& option, const std::string& value,
                                   std::string* error)
{
    const ModPackage* p = selected_package(id);
    if (!p) return fail(error, "package/version is not installed");
    if (!package_is_legacy(*p)) return fail(error, "feature-style package options must name a feature");
    // Options of a legacy package are looked up under the feature id "legacy", but their values
    // are kept in the selection's own values map and not under features.
    const ModOption* o = find_option(*p, "legacy", option);
    if (!o) return fail(error, "unknown package option");
    if (!valid_option_value(*o, value)) return fail(error, "invalid option value");
    selections[id].values[option] = value;
    return true;
}

namespace {

// Commits the candidate when every constraint of the package holds on it.
bool commit_checked(const ModPackage& p, const std::string& id, const std::string& feature, ModSelection& candidate,
                    ModSelection& target, std::string* error)
{
    // The check may leave failing empty; the message then names the feature being changed, giving
    // "id/feature: reason".
    std::string failing, reason;
    if (!package_constraints_satisfied(p, candidate, &failing, &reason))
        return fail(error, id + "/" + (failing.empty() ? feature : failing) + ": " + reason);
    // The only place where the stored selection changes, so a refused candidate leaves it as it
    // was. The candidate is moved from and must not be read afterwards.
    target = std::move(candidate);
    return true;
}

}  // namespace

// Edits a copy of the stored selection and commits it through commit_checked, so a switch and
// everything it pulls along take effect together or not at all.
bool ModPackageManager::set_feature_enabled(const std::string& id, const std::string& feature, bool on,
                                            std::string* error)
{
    const ModPackage* p = selected_package(id);
    const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
    // A missing package yields a null feature, so this one test covers both cases. Legacy features
    // are refused because set_enabled switches them.
    if (!f || f->legacy) return fail(error, "unknown package feature");
    ModSelection& entry = selections[id];
    ModSelection candidate = entry;
    if (on) {
        std::set<std::string> applying;
        if (!apply_feature_requirements(*p, candidate, feature, applying, error)) return false;
    }
    // The variable fs hides the namespace alias fs for the rest of this function. Setting
    // explicit_choice makes state_text write this flag; without it the manifest's default would be
    // written instead.
    ModFeatureSelection& fs = candidate.features[feature];
    fs.enabled = on;
    fs.explicit_choice = true;
    // Must follow the cleared flag, because the cascade works from the candidate and has to see
    // this feature as off before it looks at those that need it.
    if (!on) cascade_unsatisfied_feature_requirements(*p, candidate);
    return commit_checked(*p, id, feature, candidate, entry, error);
}

// Takes the same copy, cascade and commit path as set_feature_enabled. The option and its value
// are checked first, so a refusal there creates no entry in selections.
bool ModPackageManager::set_feature_option(const std::string& id, const std::string& feature,
                                           const std::string& option, const std::string& value, std::string* error)
{
    const ModPackage* p = selected_package(id);
    const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
    const ModOption* o = p ? find_option(*p, feature, option) : nullptr;
    if (!f || f->legacy || !o) return fail(error, "unknown feature option");
    if (!valid_option_value(*o, value)) return fail(error, "invalid feature option value");
    ModSelection& entry = selections[id];
    ModSelection candidate = entry;
    candidate.features[feature].values[option] = value;
    // A new value can leave requirements of other features unmet just as a switch can, so the
    // cascade runs before the constraints are checked.
    cascade_unsatisfied_feature_requirements(*p, candidate);
    return commit_checked(*p, id, feature, candidate, entry, error);
}

// Checks the path against the kind of thing the resource's format asks for and stores it as text.
// It writes straight to the selection, with no candidate and no constraint check.
bool ModPackageManager::set_feature_resource_path(const std::string& id, const std::string& feature,
                                                  const std::string& resource, const fs::path& path,
                                                  std::string* error)
{
    const ModPackage* p = selected_package(id);
    const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
    const ModResource* r = nullptr;
    if (p)
        for (const ModResource& each : p->resources)
            if (each.feature == feature && each.id == resource) { r = &each; break; }
    if (!f || f->legacy || !r) return fail(error, "unknown feature resource");
    if (path.empty()) return fail(error, "resource path is empty");
    std::error_code ec;
    // Follows links, so a link to a file counts as a file. A path that does not exist has neither
    // accepted type and is refused below.
    const fs::file_status st = fs::status(path, ec);
    // Two format texts ask for a folder. Every other format, known or not, asks for a regular
    // file, so a device or a pipe is refused.
    if (r->format == "directory" || r->format == "folder") {
        if (ec || st.type() != fs::file_type::directory) return fail(error, "selected resource path is not a directory");
    } else if (ec || st.type() != fs::file_type::regular) {
        return fail(error, "selected resource path is not a file");
    }
    selections[id].features[feature].resources[resource] = psx_path_text(path);
    return true;
}

// All refusals come before the first deletion. The folder goes before the catalogue entry, so when
// deleting fails the version stays listed.
bool ModPackageManager::remove_version(const std::string& id, const std::string& version, std::string* error)
{
    const ModPackage* selected = selected_package(id);
    // Only the version the selection resolves to can be active, so other installed versions of the
    // same package pass this test.
    if (selected && selected->version == version && package_active(*selected, selection_or_default(id)))
        return fail(error, "cannot remove an active package version");
    for (const auto& [other_id, versions] : packages) {
        (void)versions;
        if (other_id == id) continue;
        const ModPackage* other = selected_package(other_id);
        if (!other || !package_active(*other, selection_or_default(other_id))) continue;
        // An active package needing "^1.2.0" blocks the removal of 1.4.0 but not of 2.0.0. Another
        // installed version that also meets the requirement does not lift the block.
        for (const ModRequirement& dep : other->dependencies)
            if (dep.id == id && version_satisfies(version, dep.version))
                return fail(error, "cannot remove a version required by " + other_id);
    }
    auto it = packages.find(id);
    if (it == packages.end() || !it->second.count(version)) return fail(error, "package version is not installed");
    const ModPackage& package = it->second.at(version);
    if (package.origin == ModPackageOrigin::bundled)
        return fail(error, "cannot remove a bundled package; it ships with the game");
    if (package.directory.empty()) return fail(error, "cannot remove package version: package folder is unknown");
    std::error_code ec;
    // A folder that is already gone is no error for remove_all, so its catalogue entry can still
    // be dropped.
    fs::remove_all(package.directory, ec);
    if (ec) return fail(error, "cannot remove package version: " + ec.message());
    // The reference package points into this map and is dead after the erase.
    it->second.erase(version);
    // An id left with no versions would still pass the packages.count test in set_enabled as
    // installed.
    if (it->second.empty()) packages.erase(it);
    return true;
}

}  // namespace PSXVarnokV4
