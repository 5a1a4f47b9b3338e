// The launcher's mod provider table: packages, versions, options, features, resources and
// diagnostics of the runtime's catalogue as fixed-size records, the selection edits (each
// re-resolving the pending plan) and the commits the launcher's PLAY buttons make.
#include <cstdio>
#include <cstring>
#include <system_error>

#include "mods/provider/mod_provider.h"
#include "mods/runtime/mod_runtime_api.h"
#include "mods/runtime/runtime_state.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

namespace {

// Serves each launcher call from the one runtime state. A read finds the selected version of a
// package, checks the index, zeroes the caller's record and copies the fields in. An edit goes to
// the manager and then through finish_edit, which on success resolves the pending plan again and
// clears the last error. Diagnostics are read from that pending plan, so they follow the edits.
// Indices are positions found afresh on each call, so counts and records have to be read again
// after an edit.
template <size_t N>
void put(char (&field)[N], const std::string& text)
{
    // Cuts long text to fit and still ends it with a zero: a 40-character version in a 32-byte
    // field keeps its first 31 characters.
    std::snprintf(field, N, "%s", text.c_str());
}

// A null id gives null just as a package without a selection does, so callers need a single test.
const ModPackage* shown(const RuntimeMods& s, const char* id) { return id ? s.manager.selected_package(id) : nullptr; }

bool package_has_enabled_feature(const RuntimeMods& s, const ModPackage& p)
{
    for (const ModFeature& f : p.features)
        if (s.manager.feature_enabled(p.id, f.id)) return true;
    return false;
}

// The stored value if the package has one under this option id, otherwise the default. The feature
// plays no part in the lookup; the feature-level getter asks the manager instead.
std::string selected_value(const RuntimeMods& s, const ModPackage& p, const ModOption& o)
{
    const auto sel = s.manager.selections.find(p.id);
    if (sel != s.manager.selections.end()) {
        const auto v = sel->second.values.find(o.id);
        if (v != sel->second.values.end()) return v->second;
    }
    return o.default_value;
}

// The option is switched off by its "disabled_by" option holding exactly "true".
template <typename ValueOf>
int option_is_disabled(const ModPackage& p, const ModOption& o, ValueOf value_of)
{
    // No switch named means never disabled, and so does a switch that is not found in the same
    // feature. With disabled_by "uncapped", the result is 1 while that option reads "true" and 0
    // for other text.
    if (o.disabled_by.empty()) return 0;
    for (const ModOption& other : p.options)
        if (other.feature == o.feature && other.id == o.disabled_by) return value_of(other) == "true" ? 1 : 0;
    return 0;
}

// value_of supplies an option's current text. It is used for the option itself and for the one
// that may disable it, so both are read at the same level, package or feature.
template <typename ValueOf>
void fill_option(VarnokLauncherCModOption* out, const ModPackage& p, const ModOption& o, ValueOf value_of)
{
    // Zeroing first gives the fields skipped below a defined value, such as the limits of an
    // option that is not an integer.
    std::memset(out, 0, sizeof *out);
    put(out->id, o.id);
    put(out->label, o.label);
    put(out->description, o.description);
    put(out->group, o.group);
    put(out->value, value_of(o));
    put(out->default_value, o.default_value);
    out->type = static_cast<int>(o.type);
    if (o.type == ModOptionType::integer) {
        out->minimum = o.min;
        out->maximum = o.max;
    }
    out->step = o.step;
    out->choice_count = static_cast<int>(o.choices.size());
    out->disabled = option_is_disabled(p, o, value_of);
}

void fill_choice(VarnokLauncherCModChoice* out, const ModChoice& c)
{
    std::memset(out, 0, sizeof *out);
    put(out->value, c.value);
    put(out->label, c.label);
}

// A template because package and feature records both have these two fields. The limit of 8
// matches the array size in both: with 10 links, 8 are copied and the count says 8.
template <typename Record>
void fill_links(Record* out, const ModPackage& p)
{
    const size_t n = std::min<size_t>(p.author_links.size(), 8);
    for (size_t i = 0; i < n; ++i) {
        put(out->author_links[i].name, p.author_links[i].name);
        put(out->author_links[i].url, p.author_links[i].url);
    }
    out->author_link_count = static_cast<int>(n);
}

// Without a disc there is nothing to resolve against, so the plan becomes empty and its
// diagnostics go with it. Otherwise the whole plan is rebuilt from the current selections.
void refresh_pending(RuntimeMods& s)
{
    if (s.stock_disc_path.empty())
        s.pending = ModResolution{};
    else
        s.pending = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256);
}

// The edit's outcome: a refresh and an empty error on success, the manager's message otherwise.
int32_t finish_edit(RuntimeMods& s, bool ok, const std::string& error)
{
    // On failure the pending plan is left as it was and the message is kept for provider_error.
    if (!ok) {
        s.last_error = error;
        return 0;
    }
    refresh_pending(s);
    s.last_error.clear();
    return 1;
}

// Keeps package order, which is what gives a feature-level index its meaning. The pointers lead
// into the package, so they must not be held across an edit or a scan.
std::vector<const ModOption*> feature_options(const ModPackage& p, const std::string& feature)
{
    std::vector<const ModOption*> out;
    for (const ModOption& o : p.options)
        if (o.feature == feature) out.push_back(&o);
    return out;
}

std::vector<const ModResource*> feature_resources(const ModPackage& p, const std::string& feature)
{
    std::vector<const ModResource*> out;
    for (const ModResource& r : p.resources)
        if (r.feature == feature) out.push_back(&r);
    return out;
}

// A conflict names two features, and matching either side makes it appear under both.
bool diagnostic_matches(const ModResolution::Diagnostic& d, const std::string& pkg, const std::string& feature)
{
    return (d.package_id == pkg && d.feature_id == feature) || (d.other_package_id == pkg && d.other_feature_id == feature);
}

// ---- reading operations ----

int32_t provider_package_count(void*) { return static_cast<int32_t>(state().manager.packages.size()); }

// The index is a position in the catalogue's package container. A failed call returns before the
// record is touched.
int32_t provider_package_get(void*, int index, VarnokLauncherCModPackage* out)
{
    const RuntimeMods& s = state();
    if (!out || index < 0 || static_cast<size_t>(index) >= s.manager.packages.size()) return 0;
    auto it = s.manager.packages.begin();
    std::advance(it, index);
    // The container holds versions under each package id; the record describes the selected one.
    const ModPackage* p = s.manager.selected_package(it->first);
    if (!p) return 0;
    std::memset(out, 0, sizeof *out);
    put(out->id, p->id);
    put(out->version, p->version);
    put(out->name, p->name);
    put(out->author, p->author);
    fill_links(out, *p);
    put(out->description, p->description);
    put(out->license, p->license);
    put(out->source_name, p->source_name);
    put(out->source_url, p->source_url);
    out->has_enabled_feature = package_has_enabled_feature(s, *p) ? 1 : 0;
    // Covers the options of all features, the same range that provider_option_get accepts.
    out->option_count = static_cast<int>(p->options.size());
    // Both conditions must hold: no feature switched on, and a package that was installed and did
    // not come from another origin.
    out->removable = !out->has_enabled_feature && p->origin == ModPackageOrigin::installed ? 1 : 0;
    return 1;
}

int32_t provider_option_get(void*, const char* pkg, int index, VarnokLauncherCModOption* out)
{
    const RuntimeMods& s = state();
    const ModPackage* p = shown(s, pkg);
    if (!out || index < 0 || !p || static_cast<size_t>(index) >= p->options.size()) return 0;
    fill_option(out, *p, p->options[index], [&](const ModOption& o) { return selected_value(s, *p, o); });
    return 1;
}

// Takes the first option with this id in whichever feature it sits. Where two features reuse an
// id, provider_feature_choice_get tells them apart.
int32_t provider_choice_get(void*, const char* pkg, const char* option, int index, VarnokLauncherCModChoice* out)
{
    const RuntimeMods& s = state();
    if (!option || !out || index < 0) return 0;
    const ModPackage* p = shown(s, pkg);
    if (!p) return 0;
    for (const ModOption& o : p->options) {
        if (o.id != option) continue;
        if (static_cast<size_t>(index) >= o.choices.size()) return 0;
        fill_choice(out, o.choices[index]);
        return 1;
    }
    return 0;
}

// Counts every version held under the id, selected or not.
int32_t provider_version_count(void*, const char* pkg)
{
    const RuntimeMods& s = state();
    if (!pkg) return 0;
    const auto it = s.manager.packages.find(pkg);
    return it == s.manager.packages.end() ? 0 : static_cast<int32_t>(it->second.size());
}

int32_t provider_version_get(void*, const char* pkg, int index, VarnokLauncherCModVersion* out)
{
    const RuntimeMods& s = state();
    if (!pkg || !out || index < 0) return 0;
    const auto it = s.manager.packages.find(pkg);
    if (it == s.manager.packages.end() || static_cast<size_t>(index) >= it->second.size()) return 0;
    auto v = it->second.begin();
    std::advance(v, index);
    const ModPackage* p = s.manager.selected_package(pkg);
    // The selected version is compared by its text with the entry at this index.
    const bool is_shown = p && p->version == v->first;
    std::memset(out, 0, sizeof *out);
    put(out->version, v->first);
    out->selected = is_shown ? 1 : 0;
    // Enabled features hold back the selected version alone; another installed version of the same
    // package can still be removed.
    if (is_shown && package_has_enabled_feature(s, *p))
        out->removable = 0;
    else
        out->removable = v->second.origin == ModPackageOrigin::installed ? 1 : 0;
    return 1;
}

// Borrowed from last_error, so the pointer may go stale once an edit or commit changes that
// string.
const char* provider_error(void*) { return state().last_error.c_str(); }

// Has to skip and count packages just as provider_feature_get walks them, or the indices would run
// past the end or miss features.
int32_t provider_feature_count(void*)
{
    const RuntimeMods& s = state();
    int32_t n = 0;
    for (const auto& entry : s.manager.packages)
        if (const ModPackage* p = s.manager.selected_package(entry.first)) n += static_cast<int32_t>(p->features.size());
    return n;
}

int32_t provider_feature_get(void*, int index, VarnokLauncherCModFeature* out)
{
    const RuntimeMods& s = state();
    if (!out || index < 0) return 0;
    // Counts down through the packages. With 2 features in the first and 3 in the second, index 3
    // leaves 1 after the first package and picks the second feature of the second.
    size_t left = static_cast<size_t>(index);
    for (const auto& entry : s.manager.packages) {
        const ModPackage* p = s.manager.selected_package(entry.first);
        if (!p) continue;
        if (left >= p->features.size()) {
            left -= p->features.size();
            continue;
        }
        const ModFeature& f = p->features[left];
        std::memset(out, 0, sizeof *out);
        put(out->id, f.id);
        put(out->package_id, p->id);
        put(out->package_version, p->version);
        put(out->package_name, p->name);
        // A legacy feature is shown under its package's name; a feature without an author takes
        // the package's.
        put(out->name, f.legacy ? p->name : f.name);
        put(out->author, f.author.empty() ? p->author : f.author);
        fill_links(out, *p);
        put(out->description, f.description);
        put(out->source_name, p->source_name);
        put(out->source_url, p->source_url);
        put(out->group, f.group);
        // Stops at the first match, since the record has room for one message.
        for (const ModResolution::Diagnostic& d : s.pending.diagnostics)
            if (diagnostic_matches(d, p->id, f.id)) {
                put(out->diagnostic, d.message);
                out->has_diagnostic = 1;
                break;
            }
        out->enabled = s.manager.feature_enabled(p->id, f.id) ? 1 : 0;
        // Uses the same filter as provider_feature_option_get, so each index below this count is
        // accepted there.
        out->option_count = static_cast<int>(feature_options(*p, f.id).size());
        out->hidden = f.hidden ? 1 : 0;
        const int channel = static_cast<int>(f.channel);
        // The launcher gets 0, 1 or 2; a value outside that range becomes 0.
        out->channel = channel >= 0 && channel <= 2 ? channel : 0;
        return 1;
    }
    return 0;
}

int32_t provider_feature_option_get(void*, const char* pkg, const char* feature, int index, VarnokLauncherCModOption* out)
{
    const RuntimeMods& s = state();
    if (!feature || !out || index < 0) return 0;
    const ModPackage* p = shown(s, pkg);
    if (!p) return 0;
    const auto options = feature_options(*p, feature);
    if (static_cast<size_t>(index) >= options.size()) return 0;
    fill_option(out, *p, *options[index],
                [&](const ModOption& o) { return s.manager.feature_option_value(p->id, feature, o.id); });
    return 1;
}

int32_t provider_feature_choice_get(void*, const char* pkg, const char* feature, const char* option, int index,
                                    VarnokLauncherCModChoice* out)
{
    const RuntimeMods& s = state();
    if (!feature || !option || !out || index < 0) return 0;
    const ModPackage* p = shown(s, pkg);
    if (!p) return 0;
    for (const ModOption& o : p->options) {
        // Both the feature and the option id must match, so an id reused by another feature is
        // passed over.
        if (o.feature != feature || o.id != option) continue;
        if (static_cast<size_t>(index) >= o.choices.size()) return 0;
        fill_choice(out, o.choices[index]);
        return 1;
    }
    return 0;
}

int32_t provider_diagnostic_count(void*, const char* pkg, const char* feature)
{
    if (!pkg || !feature) return 0;
    int32_t n = 0;
    for (const ModResolution::Diagnostic& d : state().pending.diagnostics)
        if (diagnostic_matches(d, pkg, feature)) ++n;
    return n;
}

int32_t provider_diagnostic_get(void*, const char* pkg, const char* feature, int index, VarnokLauncherCModDiagnostic* out)
{
    if (!pkg || !feature || !out || index < 0) return 0;
    int left = index;
    for (const ModResolution::Diagnostic& d : state().pending.diagnostics) {
        // Only matching diagnostics use up the index, as the test for a match comes first. For
        // index 1 the first match sees 1, is skipped and leaves 0; the second sees 0 and is
        // returned.
        if (!diagnostic_matches(d, pkg, feature) || left-- > 0) continue;
        std::memset(out, 0, sizeof *out);
        // Each diagnostic is reported with the same severity.
        out->severity = 2;
        put(out->subject, d.resource);
        put(out->message, d.message);
        // When the asking feature is the first side, the other fields get the second side, and the
        // reverse, so they name the counterpart.
        const bool first = d.package_id == pkg && d.feature_id == feature;
        put(out->other_package_id, first ? d.other_package_id : d.package_id);
        put(out->other_feature_id, first ? d.other_feature_id : d.feature_id);
        return 1;
    }
    return 0;
}

int32_t provider_feature_resource_count(void*, const char* pkg, const char* feature)
{
    if (!feature) return 0;
    const ModPackage* p = shown(state(), pkg);
    // A null or unknown package counts as having no resources.
    return p ? static_cast<int32_t>(feature_resources(*p, feature).size()) : 0;
}

int32_t provider_feature_resource_get(void*, const char* pkg, const char* feature, int index,
                                      VarnokLauncherCModResource* out)
{
    const RuntimeMods& s = state();
    if (!feature || !out || index < 0) return 0;
    const ModPackage* p = shown(s, pkg);
    if (!p) return 0;
    const auto resources = feature_resources(*p, feature);
    if (static_cast<size_t>(index) >= resources.size()) return 0;
    const ModResource& r = *resources[index];
    const fs::path path = s.manager.feature_resource_path(p->id, feature, r.id);
    std::memset(out, 0, sizeof *out);
    put(out->id, r.id);
    put(out->label, r.label);
    put(out->description, r.description);
    put(out->path, psx_path_text(path));
    // present stays 0 here from the zeroing above.
    if (path.empty()) {
        put(out->status, "Not selected");
    } else {
        std::error_code ec;
        // The error_code form reports a failed lookup through ec instead of throwing, so no
        // filesystem exception crosses into the C caller from here.
        const fs::file_status st = fs::status(path, ec);
        const bool folder = r.format == "directory" || r.format == "folder";
        // The kind has to match too: a folder chosen where a file is wanted counts as missing.
        out->present = !ec && (folder ? fs::is_directory(st) : fs::is_regular_file(st)) ? 1 : 0;
        put(out->status, out->present ? "Selected" : "Selected path is missing");
    }
    put(out->file_patterns, r.file_patterns);
    put(out->file_description, r.file_description);
    out->required = r.required ? 1 : 0;
    put(out->format, r.format);
    return 1;
}

// ---- editing operations ----

int32_t provider_install(void*, const char* archive_path)
{
    // A null argument returns 0 without changing last_error, here and in the other edits, so
    // provider_error then still gives the earlier text.
    if (!archive_path) return 0;
    RuntimeMods& s = state();
    std::string id, version, error;
    // Each step runs only if the one before succeeded. Installing yields the id and version, the
    // scan reads the catalogue again, and the selection then looks for that version in it. The
    // first failure leaves its message in error.
    const bool ok = s.manager.install_archive(psx_path(archive_path), &id, &version, &error) && s.manager.scan(&error) &&
                    s.manager.select_version(id, version, &error);
    return finish_edit(s, ok, error);
}

int32_t provider_remove(void*, const char* pkg, const char* version)
{
    if (!pkg || !version) return 0;
    RuntimeMods& s = state();
    std::string error;
    // finish_edit takes the message by reference, so it reads what the manager wrote even though
    // both are arguments of one call. Passing error by value would make the text depend on the
    // order in which arguments are evaluated.
    return finish_edit(s, s.manager.remove_version(pkg, version, &error), error);
}

int32_t provider_enable(void*, const char* pkg, int enabled)
{
    if (!pkg) return 0;
    RuntimeMods& s = state();
    std::string error;
    // Any non-zero number from the C side counts as on.
    return finish_edit(s, s.manager.set_enabled(pkg, enabled != 0, &error), error);
}

int32_t provider_select(void*, const char* pkg, const char* version)
{
    if (!pkg || !version) return 0;
    RuntimeMods& s = state();
    std::string error;
    return finish_edit(s, s.manager.select_version(pkg, version, &error), error);
}

int32_t provider_set_option(void*, const char* pkg, const char* option, const char* value)
{
    if (!pkg || !option || !value) return 0;
    RuntimeMods& s = state();
    std::string error;
    return finish_edit(s, s.manager.set_option(pkg, option, value, &error), error);
}

// Legacy features are switched and configured through their package, so the feature-level edits
// ask this first. An unknown feature gives false and goes on to the manager's feature call.
bool is_legacy_feature(const RuntimeMods& s, const char* pkg, const char* feature)
{
    const ModFeature* f = s.manager.selected_feature(pkg, feature);
    return f && f->legacy;
}

int32_t provider_feature_enable(void*, const char* pkg, const char* feature, int enabled)
{
    if (!pkg || !feature) return 0;
    RuntimeMods& s = state();
    std::string error;
    // The legacy path drops the feature id and sets the package's own state; the other path
    // changes this feature alone.
    const bool ok = is_legacy_feature(s, pkg, feature) ? s.manager.set_enabled(pkg, enabled != 0, &error)
                                                       : s.manager.set_feature_enabled(pkg, feature, enabled != 0, &error);
    return finish_edit(s, ok, error);
}

int32_t provider_feature_set_option(void*, const char* pkg, const char* feature, const char* option, const char* value)
{
    if (!pkg || !feature || !option || !value) return 0;
    RuntimeMods& s = state();
    std::string error;
    // Same split as for enabling: a legacy option is stored at package level, others under their
    // feature.
    const bool ok = is_legacy_feature(s, pkg, feature) ? s.manager.set_option(pkg, option, value, &error)
                                                       : s.manager.set_feature_option(pkg, feature, option, value, &error);
    return finish_edit(s, ok, error);
}

int32_t provider_feature_resource_set_path(void*, const char* pkg, const char* feature, const char* resource,
                                           const char* path)
{
    if (!pkg || !feature || !resource || !path) return 0;
    RuntimeMods& s = state();
    std::string error;
    // The launcher's text is turned into a filesystem path by psx_path, the counterpart of the
    // psx_path_text used when the path is read back.
    return finish_edit(s, s.manager.set_feature_resource_path(pkg, feature, resource, psx_path(path), &error), error);
}

// ---- commits ----

int32_t provider_commit(void*, const char* disc_path)
{
    RuntimeMods& s = state();
    std::string error;
    // A null disc path is passed on as empty text. Success clears the old message, so the launcher
    // does not show a stale one.
    if (mod_runtime_commit(disc_path ? disc_path : "", &error)) {
        s.last_error.clear();
        return 1;
    }
    s.last_error = error;
    return 0;
}

// Clears the mods for a netplay run instead of committing the selection. The disc path is not
// used, and the call returns 1 every time.
int32_t provider_commit_netplay(void*, const char*)
{
    std::string error;
    mod_runtime_clear_for_netplay(&error);
    state().last_error.clear();
    return 1;
}

// Filled by position, so the order must follow the struct exactly. Entries with the same
// signature, such as package_count and feature_count, can be swapped without a compile error.
const VarnokLauncherCModProvider provider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    nullptr,
    nullptr,
    provider_commit_netplay,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    nullptr,
    nullptr,
};

// Fails the build when an entry is added to or dropped from the struct, or when padding appears.
// With 8-byte pointers the table is 240 bytes. It does not notice a changed order.
static_assert(sizeof(VarnokLauncherCModProvider) == 30 * sizeof(void*), "the table has 30 pointer-sized entries");

}  // namespace

const VarnokLauncherCModProvider* mod_runtime_launcher_provider() { return &provider; }

}  // namespace PSXVarnokV4
