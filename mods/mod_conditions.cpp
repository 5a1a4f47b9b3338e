// Conditions on manifest entries, constraints on features, effective selection values and the
// requirement cascade that keeps a selection consistent with its package's constraints.
#include "mods/mod_packages_internal.h"
#include "platform/path_text.h"

namespace PSXVarnokV4 {

// Merges two spellings of a condition, the when_option/when_value pair and the "when" table, into
// one map and then validates the merged result. Entries the caller already put in the map are
// validated as well. The options must belong to feature_id, so a condition cannot refer to another
// feature's option.
void read_conditions(const ModToml& entry, const ModPackage& package, const std::string& feature_id,
                     ModConditions& conditions, const std::string& subject)
{
    const std::string when_option = toml_optional_string(entry, "when_option", "");
    const std::string when_value = toml_optional_string(entry, "when_value", "");
    // Passes when both are set or both are empty; an empty string written in the manifest counts
    // the same as a missing key.
    if (when_option.empty() != when_value.empty())
        mod_fail(subject + " condition requires both when_option and when_value");
    if (!when_option.empty()) conditions[when_option] = when_value;
    if (toml_has(entry, "when")) {
        const ModToml& when = toml::find(entry, "when");
        for (const auto& [key, value] : when.as_table()) {
            const std::string text = toml::get<std::string>(value);
            // Naming an option in both spellings is accepted if the values agree. With when_option
            // "mode" and when_value "a", a table holding mode = "a" passes and mode = "b" is
            // refused.
            auto it = conditions.find(key);
            if (it != conditions.end() && it->second != text)
                mod_fail(subject + " has conflicting conditions for " + key);
            conditions[key] = text;
        }
    }
    for (const auto& [option_id, value] : conditions) {
        const ModOption* option = find_option(package, feature_id, option_id);
        // The dereference on the next line relies on mod_fail not returning.
        if (!option) mod_fail(subject + " references unknown option");
        if (!valid_option_value(*option, value)) mod_fail(subject + " condition has invalid option value");
    }
}

// Decides in a fixed order: an unknown feature is off, a legacy feature follows the package-wide
// switch, an explicit choice wins next, and the manifest default comes last.
bool feature_effectively_enabled(const ModPackage& package, const ModSelection& selection, const std::string& feature_id)
{
    const ModFeature* feature = find_feature(package, feature_id);
    if (!feature) return false;
    if (feature->legacy) return selection.enabled;
    auto it = selection.features.find(feature_id);
    // An entry may exist just to hold option values or resources. Without explicit_choice its
    // enabled flag is ignored and the default applies.
    if (it != selection.features.end() && it->second.explicit_choice) return it->second.enabled;
    return feature->default_enabled;
}

bool package_active(const ModPackage& package, const ModSelection& selection)
{
    for (const ModFeature& f : package.features)
        if (feature_effectively_enabled(package, selection, f.id)) return true;
    return false;
}

// Legacy packages keep their values directly in the selection, others keep them per feature.
// Without a stored value the manifest default is returned, and an unknown option gives an empty
// string. Stored values are returned as they are, without a validity check.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id)
{
    const ModFeature* feature = find_feature(package, feature_id);
    if (feature && feature->legacy) {
        auto it = selection.values.find(option_id);
        if (it != selection.values.end()) return it->second;
    } else if (feature) {
        auto fs = selection.features.find(feature_id);
        if (fs != selection.features.end()) {
            auto it = fs->second.values.find(option_id);
            if (it != fs->second.values.end()) return it->second;
        }
    }
    const ModOption* option = find_option(package, feature_id, option_id);
    return option ? option->default_value : std::string();
}

// An empty path means that no file is chosen; unknown and legacy features give the same result.
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature_id, const std::string& resource_id)
{
    const ModFeature* feature = find_feature(package, feature_id);
    if (!feature || feature->legacy) return {};
    auto fs = selection.features.find(feature_id);
    if (fs == selection.features.end()) return {};
    auto it = fs->second.resources.find(resource_id);
    return it == fs->second.resources.end() ? std::filesystem::path() : psx_path(it->second);
}

std::string prospective_option_value(const ModPackage& package, const ModSelection& selection,
                                     const std::string& feature_id, const std::string& option_id,
                                     const std::string* prospective_feature, const std::string* prospective_option,
                                     const std::string* prospective_value)
{
    // The override replaces the stored value only when all three pointers are set and both ids
    // match, which lets a caller test a change before storing it.
    if (prospective_feature && prospective_option && prospective_value && *prospective_feature == feature_id &&
        *prospective_option == option_id)
        return *prospective_value;
    return effective_option_value(package, selection, feature_id, option_id);
}

// All conditions must hold, so an empty map matches.
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditions& conditions)
{
    for (const auto& [option_id, value] : conditions)
        if (effective_option_value(package, selection, feature_id, option_id) != value) return false;
    return true;
}

namespace {

std::string option_label_or_id(const ModPackage& package, const std::string& feature_id, const std::string& option_id)
{
    const ModOption* option = find_option(package, feature_id, option_id);
    return option ? option->label : option_id;
}

}  // namespace

// Values come through a callback so that the same check serves the manifest defaults and a live
// selection. Comparing neighbours is enough because the order is transitive: for nondecreasing
// values 1, 3, 2 the pair 1, 3 passes and the pair 3, 2 fails. Equal neighbours pass in both
// directions.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint, const ModValueSource& values,
                          std::string* reason)
{
    // Other kinds are refused here without a reason text; runtime_constraint_satisfied handles
    // requires_feature itself.
    if (constraint.kind != ModConstraintKind::ordered_integer) return false;
    for (size_t i = 1; i < constraint.options.size(); ++i) {
        const std::string& prev_id = constraint.options[i - 1];
        const std::string& next_id = constraint.options[i];
        int64_t prev = 0, next = 0;
        if (!parse_canonical_int64(values(prev_id), prev) || !parse_canonical_int64(values(next_id), next)) {
            if (reason) *reason = "constraint references a non-integer value";
            return false;
        }
        const bool up = constraint.direction == ModOrderDirection::nondecreasing;
        if (up ? prev > next : prev < next) {
            if (reason)
                *reason = option_label_or_id(package, constraint.feature, prev_id) +
                          (up ? " must be less than or equal to " : " must be greater than or equal to ") +
                          option_label_or_id(package, constraint.feature, next_id);
            return false;
        }
    }
    return true;
}

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* reason)
{
    // A constraint binds only while its owning feature is enabled, so a disabled feature never
    // blocks the package.
    if (!find_feature(package, constraint.feature) ||
        !feature_effectively_enabled(package, selection, constraint.feature))
        return true;
    if (constraint.kind == ModConstraintKind::ordered_integer) {
        return constraint_satisfied(
            package, constraint,
            [&](const std::string& option_id) {
                return prospective_option_value(package, selection, constraint.feature, option_id);
            },
            reason);
    }
    if (constraint.kind == ModConstraintKind::requires_feature) {
        const ModFeature* required = find_feature(package, constraint.requires_feature);
        const std::string display =
            required && !required->name.empty() ? required->name : constraint.requires_feature;
        if (required && feature_effectively_enabled(package, selection, constraint.requires_feature)) {
            if (constraint.requires_option.empty()) return true;
            if (prospective_option_value(package, selection, constraint.requires_feature,
                                         constraint.requires_option) == constraint.requires_value)
                return true;
            const ModOption* option = find_option(package, constraint.requires_feature, constraint.requires_option);
            const std::string label = option && !option->label.empty() ? option->label : constraint.requires_option;
            if (reason) *reason = "requires " + display + " " + label + " = " + constraint.requires_value;
            return false;
        }
        if (reason) *reason = "requires " + display + " to be enabled";
        return false;
    }
    if (reason) *reason = "unsupported constraint kind";
    return false;
}

// Stops at the first failure in manifest order, so failing_feature and reason describe that one
// constraint. Neither is written on success.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* reason)
{
    for (const ModConstraint& c : package.constraints) {
        std::string why;
        if (!runtime_constraint_satisfied(package, selection, c, &why)) {
            if (failing_feature) *failing_feature = c.feature;
            if (reason) *reason = why;
            return false;
        }
    }
    return true;
}

// Enables what feature_id requires, then recursively what those features require; feature_id
// itself is not switched on here. On failure, changes already made to the selection stay in it, so
// a caller that needs the old state must work on a copy.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& applying, std::string* error)
{
    // The set holds the features on the current path. If A requires B and B requires A, the second
    // visit to A returns true here instead of recursing forever.
    if (!applying.insert(feature_id).second) return true;
    bool ok = true;
    for (const ModConstraint& c : package.constraints) {
        if (c.kind != ModConstraintKind::requires_feature || c.feature != feature_id) continue;
        const ModFeature* required = find_feature(package, c.requires_feature);
        if (!required || required->legacy) {
            if (error) *error = feature_id + ": has an invalid feature requirement";
            ok = false;
            break;
        }
        // Creates the entry if needed and overrides an earlier explicit "off" as well as a stored
        // value of the required option.
        ModFeatureSelection& fs = selection.features[c.requires_feature];
        fs.enabled = true;
        fs.explicit_choice = true;
        if (!c.requires_option.empty()) fs.values[c.requires_option] = c.requires_value;
        if (!apply_feature_requirements(package, selection, c.requires_feature, applying, error)) {
            ok = false;
            break;
        }
    }
    // Removed on success and failure alike, so the set describes the current path and not
    // everything visited.
    applying.erase(feature_id);
    return ok;
}

// Repeats until a pass changes nothing, because switching off one feature can break another that
// was checked earlier. With A requiring B, B requiring C, C off and the constraints in that order,
// pass one disables B, pass two disables A and pass three ends the loop. Features are only ever
// switched off, so it terminates.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection)
{
    for (bool changed = true; changed;) {
        changed = false;
        for (const ModConstraint& c : package.constraints) {
            if (c.kind != ModConstraintKind::requires_feature) continue;
            const ModFeature* owner = find_feature(package, c.feature);
            // Legacy owners must be skipped: their state comes from selection.enabled, so the
            // write below would not disable them and the loop would not end.
            if (!owner || owner->legacy || !feature_effectively_enabled(package, selection, c.feature)) continue;
            if (runtime_constraint_satisfied(package, selection, c)) continue;
            ModFeatureSelection& fs = selection.features[c.feature];
            fs.enabled = false;
            // Without this flag a feature that is on by default would still count as enabled and
            // be found again on every pass.
            fs.explicit_choice = true;
            changed = true;
        }
    }
}

}  // namespace PSXVarnokV4
