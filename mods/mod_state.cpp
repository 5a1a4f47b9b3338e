// The selection file "state.toml" (format 2, format 1 still read): written through a temporary
// file of this process's own ("state.toml.tmp.<pid>") and a rename, so a reader always sees the
// old or the new file whole and two instances launching at once never rename each other's. One
// thread writes the selections (the launch commit).
#include <cstdio>

#include "config/toml_input.h"
#include "mods/mod_packages_internal.h"
#include "platform/crash_signals.h"
#include "platform/file_sync.h"
#include "platform/job.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

// Builds a TOML basic string. Tabs and bytes from 0x80 up pass unchanged, so UTF-8 text survives.
// The loop variable is unsigned because, as a signed char, those bytes would be negative and be
// escaped as control characters.
std::string quote_toml(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if ((c < 0x20 && c != '\t') || c == 0x7F) {
                // TOML forbids other control characters inside a basic string.
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04X", c);
                out += esc;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out += '"';
    return out;
}

// Null when the id has no installed version or the pinned one is missing; a missing pin never
// falls back to another version.
const ModPackage* find_selected(const ModCatalogue& packages, const std::string& id, const ModSelection& selection)
{
    auto it = packages.find(id);
    if (it == packages.end() || it->second.empty()) return nullptr;
    if (selection.version.empty()) {
        const ModPackage* best = nullptr;
        // Walks all versions because the order of their texts is not version order: 1.10.0 must
        // win over 1.9.0, though it sorts before it as text.
        for (const auto& [version, package] : it->second)
            if (!best || compare_semver(version, best->version) > 0) best = &package;
        return best;
    }
    auto v = it->second.find(selection.version);
    return v == it->second.end() ? nullptr : &v->second;
}

namespace {

// A key may stand bare only when it is not empty and has just ASCII letters, digits, dashes and
// underscores. Written bare, "a.b" would mean a key b inside a table a.
std::string toml_key(const std::string& key)
{
    bool bare = !key.empty();
    for (unsigned char c : key)
        bare &= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    return bare ? key : quote_toml(key);
}

// Writes the packages first, then the features as a separate top-level array that refers back by
// package_id. format_version has to precede the first header, or it would belong to that table.
std::string state_text(const std::map<std::string, ModSelection>& selections, const ModCatalogue& packages)
{
    std::string out = "format_version = 2\n";
    // Entries written after a header belong to it, so this runs only once the plain keys of the
    // current package or feature are out. The header attaches to the latest [[package]] or
    // [[feature]] element.
    auto table = [&](const char* header, const std::map<std::string, std::string>& entries) {
        if (entries.empty()) return;
        out += header;
        for (const auto& [k, v] : entries) out += toml_key(k) + " = " + quote_toml(v) + "\n";
    };
    for (const auto& [id, sel] : selections) {
        out += "\n[[package]]\nid = " + quote_toml(id) + "\n";
        // An absent version stands for no pin; load_state turns it back into an empty text.
        if (!sel.version.empty()) out += "version = " + quote_toml(sel.version) + "\n";
        const ModPackage* p = find_selected(packages, id, sel);
        // The package-level switch and values are written only for an installed legacy package.
        // Any other entry carries just its id and pin here.
        if (p && package_is_legacy(*p)) {
            out += std::string("enabled = ") + (sel.enabled ? "true" : "false") + "\n";
            table("[package.values]\n", sel.values);
        }
    }
    for (const auto& [id, sel] : selections) {
        const ModPackage* p = find_selected(packages, id, sel);
        for (const auto& [fid, fs] : sel.features) {
            bool enabled = fs.enabled;
            // A flag the user never set is written as the manifest's default. If the package or
            // feature cannot be found, the stored flag is written.
            if (!fs.explicit_choice && p)
                if (const ModFeature* f = find_feature(*p, fid)) enabled = f->default_enabled;
            out += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(fid) + "\n";
            out += std::string("enabled = ") + (enabled ? "true" : "false") + "\n";
            table("[feature.values]\n", fs.values);
            table("[feature.resources]\n", fs.resources);
        }
    }
    return out;
}

// Turns an unquoted true or 60 into the text "true" or "60", since selections hold option values
// as text. Floats, dates, arrays and tables are refused.
std::string scalar_text(const ModToml& v, const char* message)
{
    if (v.is_boolean()) return v.as_boolean() ? "true" : "false";
    if (v.is_integer()) return std::to_string(v.as_integer());
    if (v.is_string()) return v.as_string().str;
    mod_fail(message);
}

}  // namespace

// Reports each failure through error and false, exceptions included. The order is write, sync,
// close, rename: the new file must be complete before it takes the real name.
bool ModPackageManager::save_state(std::string* error) const
{
    try {
        std::error_code ec;
        fs::create_directories(root, ec);
        if (ec) {
            if (error) *error = "cannot create mods directory: " + ec.message();
            return false;
        }
        // Placed in the same folder as state.toml, so the rename stays within one file system.
        const fs::path tmp = root / psx_path("state.toml.tmp." + std::to_string(psx_process_id()));
        const fs::path state = root / "state.toml";
        // Built before the temporary file is created, so an exception here leaves no file behind.
        const std::string text = state_text(selections, packages);
        // Made new: whatever stands at the name (a link, a FIFO, a killed write's left-over) is
        // removed first, never followed or written through.
        const int fd = psx_platform_file_create_new(psx_path_text(tmp).c_str());
        std::FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (!f) {
            // When fdopen fails, the descriptor still belongs to this function and the new file
            // already exists, so both are cleaned up. With a negative fd nothing was created.
            if (fd >= 0) {
                psx_platform_file_close(fd);
                fs::remove(tmp, ec);
            }
            if (error) *error = "cannot write " + psx_path_text(tmp);
            return false;
        }
        bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // The call stands left of && so that it runs even after a short write. The same holds for
        // fclose below, which must release the stream in every case and close the file before it
        // is renamed or removed.
        ok = psx_file_sync(f) && ok;
        ok = std::fclose(f) == 0 && ok;
        if (!ok) {
            if (error) *error = "cannot finish " + psx_path_text(tmp);
            fs::remove(tmp, ec);
            return false;
        }
        // The old file stays until the new one replaces it in one step; nothing deletes it first.
        fs::rename(tmp, state, ec);
        if (ec) {
            if (error) *error = "cannot publish state: " + ec.message();
            std::error_code ignored;
            fs::remove(tmp, ignored);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        if (error) *error = std::string("cannot write state: ") + e.what();
        return false;
    }
}

// Clears first, so nothing from an earlier load mixes with what the file says. A missing file is a
// success with no selections.
bool ModPackageManager::load_state(std::string* error)
{
    selections.clear();
    const fs::path path = root / "state.toml";
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // Tested before ec, because the library may also set ec for a file that is simply not there.
    if (st.type() == fs::file_type::not_found) return true;
    if (ec) {
        if (error) *error = psx_path_text(path) + ": " + ec.message();
        return false;
    }
    try {
        const ModToml doc = parse_toml_file_as<toml::discard_comments, std::map, std::vector>(psx_path_text(path));
        const int64_t format_version = toml::find<int64_t>(doc, "format_version");
        if (format_version != 1 && format_version != 2) mod_fail("unsupported state format_version");
        if (!doc.is_table()) mod_fail("state file is not a table");
        if (toml_has(doc, "package")) {
            for (const ModToml& entry : toml::find(doc, "package").as_array()) {
                const std::string id = toml::find<std::string>(entry, "id");
                if (!valid_mod_id(id)) mod_fail("invalid state package id");
                ModSelection sel;
                // state_text leaves out enabled for feature-style packages and version when
                // nothing is pinned, so both need a fallback here.
                sel.enabled = toml_lenient_bool(entry, "enabled", false);
                sel.version = toml_lenient_string(entry, "version", "");
                if (toml_has(entry, "values"))
                    for (const auto& [k, v] : toml::find(entry, "values").as_table())
                        sel.values[k] = scalar_text(v, "state option values must be scalar");
                // Replaces the whole entry, so the last of several tables with one id wins.
                // Packages must therefore be read before features, or this would wipe features
                // already attached.
                selections[id] = std::move(sel);
            }
        }
        // Feature tables in a format 1 file are ignored.
        if (format_version == 2 && toml_has(doc, "feature")) {
            for (const ModToml& entry : toml::find(doc, "feature").as_array()) {
                const std::string package_id = toml::find<std::string>(entry, "package_id");
                const std::string id = toml::find<std::string>(entry, "id");
                if (!valid_mod_id(package_id) || !valid_mod_id(id)) mod_fail("invalid state feature identity");
                ModFeatureSelection fs;
                fs.enabled = toml::find<bool>(entry, "enabled");
                // Being listed in the file counts as a choice, so a later save keeps the stored
                // flag and does not go back to the manifest's default.
                fs.explicit_choice = true;
                if (toml_has(entry, "values"))
                    for (const auto& [k, v] : toml::find(entry, "values").as_table())
                        fs.values[k] = scalar_text(v, "state feature option values must be scalar");
                if (toml_has(entry, "resources")) {
                    for (const auto& [k, v] : toml::find(entry, "resources").as_table()) {
                        if (!valid_mod_id(k)) mod_fail("invalid state feature resource id");
                        if (!v.is_string()) mod_fail("state feature resource paths must be strings");
                        fs.resources[k] = v.as_string().str;
                    }
                }
                // Creates the package's entry, with no pin, when the file has a feature but no
                // table for its package.
                selections[package_id].features[id] = std::move(fs);
            }
        }
        return true;
    } catch (const std::exception& e) {
        if (error) *error = psx_path_text(path) + ": " + e.what();
        return false;
    }
}

}  // namespace PSXVarnokV4
