// The six steps of resolution: the active set for the game image, the per-package checks, the
// dependency order, each package's contributions, the whole-plan checks and the outcome.
#include <algorithm>

#include "mods/plugins/mod_plugins.h"
#include "mods/resolve/mod_resolution.h"
#include "platform/path_text.h"

namespace PSXVarnokV4 {

const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  const std::string& feature_id)
{
    const ModFeature* feature = find_feature(package, feature_id);
    // Legacy features have no entry of their own here; their values sit directly on the package's
    // selection, so callers must read them there.
    if (!feature || feature->legacy) return nullptr;
    auto it = selection.features.find(feature_id);
    return it == selection.features.end() ? nullptr : &it->second;
}

namespace {

// Stands in for packages without a stored selection. It has static lifetime because selection_of()
// returns a reference to it.
const ModSelection kNoSelection;

const ModSelection& selection_of(const std::map<std::string, ModSelection>& selections, const std::string& id)
{
    auto it = selections.find(id);
    return it == selections.end() ? kNoSelection : it->second;
}

// All three parts must match, but "*" accepts any game and an empty hash accepts any executable or
// disc. A target with a game id and two empty hashes therefore matches every image of that game.
bool target_matches(const ModTarget& t, const std::string& game_id, const std::string& exe, const std::string& disc)
{
    return (t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe) &&
           (t.disc_sha256.empty() || t.disc_sha256 == disc);
}

bool integer_predicate_holds(int64_t left, ModIntegerPredicateOp op, int64_t right)
{
    switch (op) {
    case ModIntegerPredicateOp::eq: return left == right;
    case ModIntegerPredicateOp::ne: return left != right;
    case ModIntegerPredicateOp::lt: return left < right;
    case ModIntegerPredicateOp::le: return left <= right;
    case ModIntegerPredicateOp::gt: return left > right;
    case ModIntegerPredicateOp::ge: return left >= right;
    }
    return false;
}

// What every patch, overlay and plugin must meet: its feature enabled and its conditions held.
bool entry_selected(const ModPackage& p, const ModSelection& s, const std::string& feature, const ModConditions& c)
{
    return find_feature(p, feature) && feature_effectively_enabled(p, s, feature) && conditions_match(p, s, feature, c);
}

// The option's value is the left operand: with ge and a constant of 3, "5" selects the patch and
// "2" does not. A value that does not parse leaves the patch out without an error.
bool patch_selected(const ModPackage& p, const ModSelection& s, const ModPatch& patch)
{
    if (!entry_selected(p, s, patch.feature, patch.conditions)) return false;
    if (!patch.has_when_integer) return true;
    int64_t value = 0;
    if (!parse_canonical_int64(effective_option_value(p, s, patch.feature, patch.when_integer_option), value))
        return false;
    return integer_predicate_holds(value, patch.when_integer_op, patch.when_integer_value);
}

bool overlay_selected(const ModPackage& p, const ModSelection& s, const ModOverlay& o, const ModActiveSet& active,
                      const std::map<std::string, ModSelection>& selections)
{
    if (!entry_selected(p, s, o.feature, o.conditions)) return false;
    if (!o.has_when_feature) return true;
    // A package that is not active, or lacks the feature, counts as disabled. An overlay that asks
    // for the other feature to be off is thus selected when that package is absent.
    bool enabled = false;
    auto it = active.find(o.when_feature_package);
    if (it != active.end() && find_feature(*it->second, o.when_feature_feature))
        enabled = feature_effectively_enabled(*it->second, selection_of(selections, it->first), o.when_feature_feature);
    return enabled == o.when_feature_enabled;
}

// The selected entries of one kind, stably sorted by their "order".
template <typename T, typename Pred>
std::vector<const T*> selected_in_order(const std::vector<T>& entries, Pred selected)
{
    std::vector<const T*> out;
    for (const T& e : entries)
        if (selected(e)) out.push_back(&e);
    // Stability matters: entries with equal order keep their listed sequence, and the sequence
    // decides which contribution is accepted first and how the canonical text reads.
    std::stable_sort(out.begin(), out.end(), [](const T* a, const T* b) { return a->order < b->order; });
    return out;
}

const std::string kBuiltinPrefix = "builtin:";

// Depth-first walk that appends a package after its dependencies. If a needs c and b, visiting a
// yields b, c, a.
struct DependencyOrder {
    const ModActiveSet& active;
    std::map<std::string, int>& marks;  // 0 unvisited, 1 visiting, 2 done
    ModResolution& plan;

    void visit(const std::string& id)
    {
        int& mark = marks[id];
        if (mark == 2) return;
        if (mark == 1) {
            plan.errors.push_back("dependency cycle includes " + id);
            return;
        }
        // Set before descending, so a path that leads back here sees 1 and reports a cycle instead
        // of recursing without end.
        mark = 1;
        const ModPackage& p = *active.at(id);
        std::vector<std::string> deps;
        // Dependencies that are not active are skipped, as active.at() would throw for them;
        // check_package() has already reported them.
        for (const ModRequirement& d : p.dependencies)
            if (active.count(d.id)) deps.push_back(d.id);
        // Sorting by id makes the result independent of the order in which a package lists its
        // dependencies.
        std::sort(deps.begin(), deps.end());
        for (const std::string& d : deps) visit(d);
        marks[id] = 2;
        plan.packages.push_back(&p);
    }
};

// Collects problems instead of stopping at the first, so one run can report several. It needs the
// complete active set, because dependencies and conflicts are looked up in it.
void check_package(const ModPackage& p, const ModSelection& s, const ModActiveSet& active, ModResolution& plan)
{
    for (const ModRequirement& d : p.dependencies) {
        auto it = active.find(d.id);
        if (it == active.end())
            plan.errors.push_back(p.id + " requires enabled package " + d.id);
        else if (!version_satisfies(it->second->version, d.version))
            plan.errors.push_back(p.id + " requires " + d.id + " " + d.version);
    }
    for (const std::string& c : p.conflicts)
        if (active.count(c)) plan.errors.push_back(p.id + " conflicts with " + c);
    std::string failing, reason;
    if (!package_constraints_satisfied(p, s, &failing, &reason)) plan.errors.push_back(p.id + "/" + failing + ": " + reason);
    for (const ModOption& o : p.options) {
        const ModFeature* f = find_feature(p, o.feature);
        if (!f) continue;
        // Stays null when the feature is off or nothing is stored. Just stored values of enabled
        // features are tested, so a stale value under a disabled feature does not block the plan.
        const std::string* stored = nullptr;
        if (f->legacy) {
            if (s.enabled) {
                auto it = s.values.find(o.id);
                if (it != s.values.end()) stored = &it->second;
            }
        } else if (feature_effectively_enabled(p, s, f->id)) {
            if (const ModFeatureSelection* fs = find_feature_selection(p, s, f->id)) {
                auto it = fs->values.find(o.id);
                if (it != fs->values.end()) stored = &it->second;
            }
        }
        if (stored && !valid_option_value(o, *stored))
            plan.errors.push_back(p.id + "/" + f->id + ": invalid value for " + o.id);
    }
    // True only when the prefix stands at position 0. Looking up the resolver now reports a
    // missing one before any package contributes.
    if (p.resolver.rfind(kBuiltinPrefix, 0) == 0) {
        const std::string name = p.resolver.substr(kBuiltinPrefix.size());
        if (!mod_find_builtin_resolver(name))
            plan.errors.push_back(p.id + ": built-in resolver is unavailable: " + name);
    }
}

// Appends one package's share to the plan. Called in dependency order, so dependencies come
// earlier in each list and their entries are the ones accepted when a later package conflicts.
void contribute(const ModPackage& p, const ModSelection& s, const ModActiveSet& active,
                const std::map<std::string, ModSelection>& selections, ModResolution& plan)
{
    if (p.resolver == "declarative") {
        // Derived discs are taken only from a package whose first feature is legacy and whose
        // selection is enabled.
        if (!p.features.empty() && p.features.front().legacy && s.enabled) {
            for (const ModDerivedDisc& d : p.derived_discs) {
                if (!conditions_match(p, s, "legacy", d.conditions)) continue;
                plan.derived_discs.push_back(
                    {d.kind, d.patch, d.patch_sha256, static_cast<uint64_t>(d.output_size), d.output_sha256, p.id});
            }
        }
        for (const ModPatch* patch :
             selected_in_order(p.patches, [&](const ModPatch& e) { return patch_selected(p, s, e); }))
            append_patch_write(p, s, *patch, plan.writes, plan.errors);
    } else {
        const std::string name = p.resolver.size() > kBuiltinPrefix.size() ? p.resolver.substr(kBuiltinPrefix.size()) : "";
        if (const ModBuiltinResolver* resolver = mod_find_builtin_resolver(name)) {
            const ModBuiltinResolverContext context{active, selections};
            // The general message is added when no error has been recorded at all. If there is one
            // already, the plan fails anyway and the resolver's own text is not doubled.
            if (!(*resolver)(p, s, context, plan.writes, plan.errors) && plan.errors.empty())
                plan.errors.push_back(p.id + ": built-in resolver failed");
        }
    }
    for (const ModOverlay* o : selected_in_order(
             p.overlays, [&](const ModOverlay& e) { return overlay_selected(p, s, e, active, selections); })) {
        ModBytes payload;
        std::string why;
        if (!read_file(o->file, payload, &why)) {
            plan.errors.push_back(p.id + "/" + o->feature + ": " + why);
            continue;
        }
        // The payload is read again on each resolution, so it is checked against the recorded size
        // and hash. The size comes first and spares the hashing when it differs; the recorded hash
        // must be lower-case hex to match.
        if (payload.size() != o->size || fingerprint_text(payload) != o->sha256) {
            plan.errors.push_back(p.id + "/" + o->feature + ": overlay payload changed after installation");
            continue;
        }
        plan.overlays.push_back(
            {o->target, static_cast<uint64_t>(o->offset), std::move(payload), o->sha256, o->expected_sha256, p.id, o->feature});
    }
    for (const ModPlugin* g :
         selected_in_order(p.plugins, [&](const ModPlugin& e) { return entry_selected(p, s, e.feature, e.conditions); })) {
        if (mod_plugin_registered(g->id))
            plan.plugins.push_back({g->id, p.id, g->feature});
        else
            plan.errors.push_back(p.id + "/" + g->feature + ": trusted plugin is unavailable: " + g->id);
    }
    // Resources keep the package's listed order. Without a chosen path, an optional one
    // contributes nothing and a required one is an error.
    for (const ModResource& r : p.resources) {
        if (!find_feature(p, r.feature) || !feature_effectively_enabled(p, s, r.feature)) continue;
        std::string path;
        if (const ModFeatureSelection* fs = find_feature_selection(p, s, r.feature)) {
            auto it = fs->resources.find(r.id);
            if (it != fs->resources.end()) path = it->second;
        }
        if (path.find_first_of("\r\n") != std::string::npos) {
            // The canonical text holds paths as they stand, one item a line.
            plan.errors.push_back(p.id + "/" + r.feature + ": resource path contains a line break: " + r.id);
        } else if (!path.empty()) {
            plan.resources.push_back({p.id, r.feature, r.id, psx_path(path)});
        } else if (r.required) {
            plan.errors.push_back(p.id + "/" + r.feature + ": required resource not selected: " + r.id);
        }
    }
}

}  // namespace

// Errors accumulate through the steps, with one early exit before contributions. A successful plan
// still points into the manager's packages, while a failed one returns its errors and diagnostics
// with the contributions removed.
ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256) const
{
    ModResolution plan;
    ModActiveSet active;

    // 1. The active set.
    for (const auto& [id, versions] : packages) {
        (void)versions;
        auto stored = selections.find(id);
        const ModSelection& s = stored == selections.end() ? kNoSelection : stored->second;
        const ModPackage* p = find_selected(packages, id, s);
        if (!p) {
            // Having no usable version is an error only if the user stored a selection for the
            // package; otherwise it is passed over.
            if (stored != selections.end()) plan.errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        if (!package_active(*p, s)) continue;
        bool matched = false;
        for (const ModTarget& t : p->targets)
            if (target_matches(t, game_id, exe_sha256, disc_sha256)) { matched = true; break; }
        if (matched)
            active[id] = p;
        else
            plan.errors.push_back("package does not target this game/image: " + id);
    }

    // 2. Checks per active package.
    for (const auto& [id, p] : active) check_package(*p, selection_of(selections, id), active, plan);

    // 3. Dependency order.
    std::map<std::string, int> marks;
    DependencyOrder order{active, marks, plan};
    for (const auto& entry : active) order.visit(entry.first);
    // Contributions read files and run resolvers, and they assume that dependencies are present
    // and free of cycles, so nothing is contributed once an error exists.
    if (!plan.errors.empty()) {
        plan.packages.clear();
        return plan;
    }

    // 4. Contributions.
    for (const ModPackage* p : plan.packages) contribute(*p, selection_of(selections, p->id), active, selections, plan);

    // 5. Whole-plan checks.
    if (plan.derived_discs.size() > 1) {
        std::string ids;
        for (const ModResolution::DerivedDisc& d : plan.derived_discs) ids += (ids.empty() ? "" : ", ") + d.package_id;
        plan.errors.push_back("more than one derived-disc provider is active: " + ids);
    }
    // The order matters for the last two: overlays are compared with the writes that survived
    // their own check.
    check_plan_plugins(plan);
    check_plan_writes(plan);
    check_plan_overlays(plan);

    // 6. Outcome.
    if (plan.errors.empty()) {
        // Computed after the checks because they remove repeats, so the text describes the final
        // lists.
        plan.fingerprint = fingerprint_text(plan_canonical_text(plan, selections, disc_sha256));
        plan.ok = true;
    } else {
        // Leaves ok false and the fingerprint empty, and clears the lists so that a caller cannot
        // apply part of a failed plan. Errors and diagnostics stay for reporting.
        plan.packages.clear();
        plan.writes.clear();
        plan.overlays.clear();
        plan.derived_discs.clear();
        plan.plugins.clear();
        plan.resources.clear();
    }
    return plan;
}

}  // namespace PSXVarnokV4
