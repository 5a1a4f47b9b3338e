// The catalogue of the mods root: the scan of the bundled and installed trees, the one-time
// migration of the older "packages" layout, developer-channel stripping and the whole-file reader.
#include <algorithm>
#include <fstream>

#include "mods/mod_packages_internal.h"
#include "platform/file_open.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

// Builds the in-memory catalogue from a tree of <id>/<version>/manifest.toml folders under the
// mods root. scan empties the catalogue, moves packages out of the older layout, then reads the
// bundled tree and after it the installed one; both scans add to the same map, so this order
// decides which record stays. A faulty manifest costs one warning and one package, while a folder
// that cannot be listed ends the scan with an error. The file helpers report through error codes,
// and the migration deletes a source only after a matching copy is known to exist.
ModPackageManager::ModPackageManager(fs::path root_path) : root(std::move(root_path)) {}

void ModPackageManager::set_root(fs::path new_root)
{
    // The packages and selections belong to the old root, so both go with it. Nothing is read from
    // the new root here: the catalogue stays empty until scan runs.
    root = std::move(new_root);
    packages.clear();
    selections.clear();
}

bool read_file(const fs::path& path, std::vector<uint8_t>& bytes, std::string* error)
{
    const std::string text = psx_path_text(path);
    const char* kind = nullptr;
    // The size limit bounds what one call can load. Each failure has its own message, written only
    // when the caller passed an error string; same_tree passes null because it needs just the
    // result.
    switch (psx_read_file_bounded(text.c_str(), kModArchiveByteLimit, bytes, &kind)) {
    case PSX_READ_OK: break;
    case PSX_READ_CANNOT_OPEN:
        if (error) *error = "cannot open " + text;
        return false;
    case PSX_READ_NOT_REGULAR:
        if (error) *error = text + " is " + kind + ", not a regular file";
        return false;
    case PSX_READ_TOO_LARGE:
        if (error) *error = "archive is too large";
        return false;
    case PSX_READ_FAILED:
        if (error) *error = "cannot read " + text;
        return false;
    }
    return true;
}

bool ModPackageManager::strip_developer_features(ModPackage& package)
{
    // The ids are collected before anything is erased, because the lists below refer to their
    // feature by id and the channel is stored only in the feature itself.
    std::set<std::string> dev;
    for (const ModFeature& f : package.features)
        if (f.channel == ModChannel::developer) dev.insert(f.id);
    if (!dev.empty()) {
        // Erases the entries whose owning feature is in dev. feature_of picks the id, which is the
        // field id for a feature and the field feature for the other lists.
        auto drop = [&](auto& list, auto feature_of) {
            list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return dev.count(feature_of(e)) != 0; }),
                       list.end());
        };
        drop(package.features, [](const ModFeature& f) { return f.id; });
        drop(package.options, [](const ModOption& o) { return o.feature; });
        drop(package.constraints, [](const ModConstraint& c) { return c.feature; });
        drop(package.patches, [](const ModPatch& p) { return p.feature; });
        drop(package.overlays, [](const ModOverlay& o) { return o.feature; });
        drop(package.plugins, [](const ModPlugin& p) { return p.feature; });
        drop(package.resources, [](const ModResource& r) { return r.feature; });
    }
    // False tells scan_root to leave the package out. A package that came in without features
    // gives false too.
    return !package.features.empty();
}

namespace {

// Sub-folders of a folder (symbolic links followed), in listing order; ec is set when the
// listing fails.
std::vector<fs::path> list_folders(const fs::path& folder, std::error_code& ec)
{
    // On failure the folders found so far are still returned, so callers must look at ec and not
    // at the size of the list.
    std::vector<fs::path> out;
    fs::directory_iterator it(folder, ec), end;
    while (!ec && it != end) {
        // A separate code for the entry's kind: an entry whose kind cannot be read is skipped and
        // does not end the listing.
        std::error_code kind_ec;
        if (it->is_directory(kind_ec)) out.push_back(it->path());
        it.increment(ec);
    }
    return out;
}

// True when both trees hold the same relative paths, of the same kinds, with equal file bytes.
bool same_tree(const fs::path& a, const fs::path& b)
{
    auto listing = [](const fs::path& top, std::map<fs::path, fs::file_type>& out) {
        std::error_code ec;
        fs::recursive_directory_iterator it(top, ec), end;
        while (!ec && it != end) {
            std::error_code kind_ec;
            out[fs::relative(it->path(), top, kind_ec)] = it->status(kind_ec).type();
            if (kind_ec) return false;
            it.increment(ec);
        }
        return !ec;
    };
    // Keyed by relative path, so the two maps compare equal whatever order the file system lists
    // entries in. Comparing them first also proves that each path read below exists in both trees.
    std::map<fs::path, fs::file_type> la, lb;
    if (!listing(a, la) || !listing(b, lb) || la != lb) return false;
    for (const auto& [rel, type] : la) {
        if (type == fs::file_type::directory) continue;
        if (type != fs::file_type::regular) return false;
        std::vector<uint8_t> da, db;
        // A failed read counts as a difference, which includes a file above the limit of
        // read_file. The migration then keeps both copies.
        if (!read_file(a / rel, da, nullptr) || !read_file(b / rel, db, nullptr) || da != db) return false;
    }
    return true;
}

// Copies a folder tree; false on any failure.
bool copy_tree(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    // Without an overwrite option, a file already present at the destination is an error and is
    // not replaced.
    fs::copy(from, to, fs::copy_options::recursive, ec);
    return !ec;
}

}  // namespace

void ModPackageManager::migrate_legacy_root()
{
    const fs::path legacy = root / "packages";
    std::error_code ec;
    // No "packages" folder means there is nothing to migrate, the normal case once a migration has
    // finished.
    if (!fs::exists(legacy, ec) || ec) return;
    size_t failures = 0;
    std::error_code list_ec;
    for (const fs::path& id_dir : list_folders(legacy, list_ec)) {
        if (list_ec) break;
        const std::vector<fs::path> versions = list_folders(id_dir, list_ec);
        if (list_ec) break;
        for (const fs::path& source : versions) {
            const fs::path id = id_dir.filename(), version = source.filename();
            const fs::path bundled = bundled_root() / id / version;
            const fs::path installed = installed_root() / id / version;
            std::error_code e1, e2;
            // symlink_status looks at the link itself, so a dangling link still counts as
            // occupying the destination.
            const bool in_bundled = fs::symlink_status(bundled, e1).type() != fs::file_type::not_found && !e1;
            const bool in_installed = fs::symlink_status(installed, e2).type() != fs::file_type::not_found && !e2;
            if (in_bundled || in_installed) {
                // The newer tree wins, but the legacy copy goes only when nothing would be lost.
                if (same_tree(source, in_bundled ? bundled : installed)) fs::remove_all(source, ec);
                else ++failures;
                continue;
            }
            std::error_code mk;
            // rename does not create parent folders, so the id folder has to exist first.
            fs::create_directories(installed_root() / id, mk);
            if (mk) {
                ++failures;
                continue;
            }
            std::error_code mv;
            // A rename moves the whole version in one step but cannot cross volumes. When it
            // fails, the tree is copied and compared, and only then is the source removed.
            fs::rename(source, installed, mv);
            if (!mv) continue;
            if (copy_tree(source, installed) && same_tree(source, installed)) {
                fs::remove_all(source, ec);
            } else {
                fs::remove_all(installed, ec);  // a partial copy of ours; the legacy version stays
                ++failures;
            }
        }
        if (list_ec) break;
        std::error_code rm;
        fs::remove(id_dir, rm);  // only when it is empty now
    }
    // A listing error counts even with zero failures, since versions may remain that were never
    // looked at.
    if (failures > 0 || list_ec) {
        warnings.push_back(psx_path_text(legacy) + ": could not migrate " + std::to_string(failures) +
                           " package version(s) to " + psx_path_text(installed_root()) + "; the old catalog was left in place");
        return;
    }
    // Files the migration did not move stay where they are: only an emptied folder goes.
    std::error_code rm;
    fs::remove(legacy, rm);
}

bool ModPackageManager::scan_root(const fs::path& folder, ModPackageOrigin origin, std::string* error)
{
    std::error_code ec;
    const fs::file_status st = fs::status(folder, ec);
    // A missing tree is an empty one: a root without installed packages scans successfully.
    if (ec || !fs::exists(st)) return true;
    std::error_code list_ec;
    for (const fs::path& id_dir : list_folders(folder, list_ec)) {
        if (list_ec) break;
        const std::vector<fs::path> versions = list_folders(id_dir, list_ec);
        if (list_ec) break;
        for (const fs::path& version_dir : versions) {
            const fs::path manifest = version_dir / "manifest.toml";
            std::error_code mec;
            const fs::file_status mst = fs::status(manifest, mec);
            // This test must come before the one on mec, because a missing file can set the error
            // code as well. A version folder without a manifest is skipped silently.
            if (mst.type() == fs::file_type::not_found) continue;
            if (mec) {
                list_ec = mec;
                break;
            }
            ModPackage package;
            std::string message;
            if (!read_manifest(manifest, package, &message)) {
                warnings.push_back(message);  // already "<manifest path>: <message>"
                continue;
            }
            // The catalogue is keyed by the manifest's id and version while the migration goes by
            // folder names, so the two must agree. A manifest for "foo" 1.0.0 belongs in
            // foo/1.0.0.
            if (package.id != psx_path_text(id_dir.filename()) || package.version != psx_path_text(version_dir.filename())) {
                warnings.push_back(psx_path_text(manifest) + ": package path does not match manifest id/version");
                continue;
            }
            if (!developer_features_available && !strip_developer_features(package)) continue;
            package.origin = origin;
            // Looks at records already in the catalogue, which is why the bundled tree has to be
            // scanned before the installed one.
            if (origin == ModPackageOrigin::installed) {
                auto it = packages.find(package.id);
                if (it != packages.end())
                    for (const auto& [v, p] : it->second)
                        package.has_bundled_copy |= p.origin == ModPackageOrigin::bundled;
            }
            const std::string id = package.id, version = package.version;
            // Replaces an entry with the same id and version, so an installed package takes the
            // place of its bundled twin.
            packages[id][version] = std::move(package);
        }
        // The break on a manifest error leaves only the inner loop; this one carries it out of the
        // outer loop.
        if (list_ec) break;
    }
    if (list_ec) {
        if (error) *error = "cannot scan packages: " + list_ec.message();
        return false;
    }
    return true;
}

bool ModPackageManager::scan(std::string* error)
{
    // Selections are left alone, so the user's choices survive a rescan. Warnings are cleared
    // before the migration because it adds its own.
    packages.clear();
    warnings.clear();
    try {
        // Runs first so that packages moved into the installed tree are found by the same scan.
        migrate_legacy_root();
        if (!scan_root(bundled_root(), ModPackageOrigin::bundled, error)) return false;
        return scan_root(installed_root(), ModPackageOrigin::installed, error);
    } catch (const std::exception& e) {
        if (error) *error = std::string("cannot scan packages: ") + e.what();
        return false;
    }
}

}  // namespace PSXVarnokV4
