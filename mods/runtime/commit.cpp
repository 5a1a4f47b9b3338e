// The runtime state, its initialisation and the commit that makes a resolved plan active: image
// fingerprints, the stock-range checks of overlays, the derived disc and the sector indexes.
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "cdrom/checksum.h"
#include "cdrom/disc_path.h"
#include "cdrom/iso_reader.h"
#include "mods/plugins/mod_plugins.h"
#include "mods/runtime/mod_runtime_api.h"
#include "mods/runtime/runtime_state.h"
#include "platform/file_open.h"
#include "platform/path_text.h"
#include "platform/signals.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

// The one shared instance is built on the first call and lives until the program ends. Commit,
// derived-disc building and sector patching all work on it, so a change made by one is seen by the
// next.
RuntimeMods& state()
{
    static RuntimeMods s;
    return s;
}

namespace {

// Finishes the context, so it must be called once, after the last update. Byte 0xA7 gives index 10
// and then 7, hence "a7". Digests are compared as plain strings elsewhere, so an expected value
// has to be lower-case hex as well to match.
std::string digest_hex(psx_sha256_ctx& ctx)
{
    uint8_t d[32];
    psx_sha256_final(&ctx, d);
    static const char* const kHex = "0123456789abcdef";
    std::string out(64, '0');
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = kHex[d[i] >> 4];
        out[2 * i + 1] = kHex[d[i] & 15];
    }
    return out;
}

// Folds ASCII letters only, independent of the locale, so ".CUE" and ".cue" choose the same
// branch.
std::string lower_extension(const fs::path& p)
{
    std::string e = psx_path_text(p.extension());
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return e;
}

void set_error(std::string* error, const std::string& text)
{
    if (error) *error = text;
}

// The lists hold positions in the active plan's vectors, so they must be emptied whenever that
// plan is dropped.
void clear_indexes(RuntimeMods& s)
{
    s.raw_write_index.clear();
    s.user_write_index.clear();
    s.raw_overlay_index.clear();
    s.user_overlay_index.clear();
}

// Files the active plan's disc entries by sector, so that a sector read looks up one key instead
// of walking the plan. Positions are pushed in plan order, which makes a later entry win where two
// overlap.
void build_indexes(RuntimeMods& s)
{
    clear_indexes(s);
    const ModResolution& plan = s.active;
    for (uint64_t i = 0; i < plan.writes.size(); ++i) {
        const ModResolution::Write& w = plan.writes[i];
        // A write is filed under the sector of its first byte: raw address 4800 gives 4800 / 2352
        // = 2. Writes with another target are not indexed here.
        if (w.target == ModPatchTarget::disc_raw)
            s.raw_write_index[static_cast<uint32_t>(w.address / 2352)].push_back(i);
        else if (w.target == ModPatchTarget::disc_user)
            s.user_write_index[static_cast<uint32_t>(w.address / 2048)].push_back(i);
    }
    for (uint64_t j = 0; j < plan.overlays.size(); ++j) {
        const ModResolution::Overlay& o = plan.overlays[j];
        // An empty payload covers no sector, and at offset 0 the "- 1" below would wrap to a huge
        // last sector.
        if (o.payload.empty()) continue;
        const bool raw = o.target == ModPatchTarget::disc_raw;
        const uint64_t size = raw ? 2352 : 2048;
        const uint64_t first = o.offset / size;
        // The last byte decides, not the one after it. User offset 2000 with 100 bytes ends at
        // 2099 and covers sectors 0 and 1, while offset 0 with 2048 bytes stays in sector 0 alone.
        const uint64_t last = (o.offset + o.payload.size() - 1) / size;
        ModSectorIndex& index = raw ? s.raw_overlay_index : s.user_overlay_index;
        for (uint64_t sector = first; sector <= last; ++sector) index[static_cast<uint32_t>(sector)].push_back(j);
    }
}

// The SHA-256 of the overlay's range in the stock disc, or false with the check's own text.
bool stock_range_hash(const fs::path& stock, const ModResolution::Overlay& o, std::string& out, std::string& error)
{
    const bool raw = o.target == ModPatchTarget::disc_raw;
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    uint64_t offset = o.offset;
    uint64_t left = o.payload.size();
    // A CHD is compressed, so its range has to be decoded sector by sector; the file's own bytes
    // cannot be hashed in place.
    if (lower_extension(stock) == ".chd" && psx_path_text(stock.extension()).size() == 4) {
        PS1::ISOReader reader;
        if (!reader.Open(psx_path_text(stock))) {
            error = "cannot open stock CHD range: " + psx_path_text(stock);
            return false;
        }
        const uint64_t size = raw ? 2352 : 2048;
        std::vector<uint8_t> sector(2352);
        while (left > 0) {
            const uint64_t lba = offset / size;
            const uint64_t pos = offset % size;
            // Tested while still 64 bits wide, before the casts below could cut a large sector
            // number down to a valid one.
            if (lba >= reader.GetSectorCount()) {
                error = "overlay expected range exceeds stock CHD";
                return false;
            }
            const bool ok = raw ? reader.ReadRawSector(static_cast<uint32_t>(lba), sector.data())
                                : reader.ReadSector(static_cast<uint32_t>(lba), sector.data());
            if (!ok) {
                error = "cannot decode stock CHD overlay range";
                return false;
            }
            // Stops at the sector's end or the range's end. User offset 2000 with 100 bytes takes
            // 48 bytes from sector 0, then 52 from the start of sector 1.
            const uint64_t n = std::min(size - pos, left);
            psx_sha256_update(&ctx, sector.data() + pos, n);
            offset += n;
            left -= n;
        }
        out = digest_hex(ctx);
        return true;
    }
    RuntimeMods& s = state();
    // raw_image_path reports failure through the shared last_error. The old text is put back so
    // that this check speaks only through its own error argument.
    const std::string saved = s.last_error;
    const fs::path image = raw_image_path(stock);
    if (image.empty()) {
        error = s.last_error;
        s.last_error = saved;
        return false;
    }
    std::ifstream f(image, std::ios::binary);
    if (!f) {
        error = "cannot open stock image range: " + psx_path_text(image);
        return false;
    }
    f.seekg(0, std::ios::end);
    const std::streamoff file_size = f.tellg();
    if (file_size < 0) {
        error = "cannot size stock image: " + psx_path_text(image);
        return false;
    }
    const uint64_t fsize = static_cast<uint64_t>(file_size);
    // The layout is judged by size alone. Zero is excluded because it would also divide evenly.
    const bool raw_sectors = fsize != 0 && fsize % 2352 == 0;
    std::vector<char> chunk(2048);
    while (left > 0) {
        uint64_t pos;
        uint64_t n;
        if (!raw && raw_sectors) {
            // Maps a user-data offset into a file of 2352-byte sectors, whose data starts after 24
            // bytes of sync, header and subheader. Offset 5000 is sector 2, byte 904, so pos is
            // 4704 + 24 + 904 = 5632, and at most 1144 bytes follow before the next sector's
            // header.
            pos = (offset / 2048) * 2352 + 24 + offset % 2048;
            n = std::min<uint64_t>(2048 - offset % 2048, left);
        } else {
            // Here the offset already is the file position, so the range is read straight through
            // in pieces of up to 2048 bytes.
            pos = offset;
            n = std::min<uint64_t>(2048, left);
        }
        // The order matters: once pos is known not to exceed fsize, the subtraction cannot wrap.
        if (pos > fsize || n > fsize - pos) {
            error = "overlay expected range exceeds stock image";
            return false;
        }
        f.clear();
        f.seekg(static_cast<std::streamoff>(pos));
        f.read(chunk.data(), static_cast<std::streamsize>(n));
        if (!f || static_cast<uint64_t>(f.gcount()) != n) {
            error = "cannot read stock image overlay range";
            return false;
        }
        psx_sha256_update(&ctx, chunk.data(), n);
        offset += n;
        left -= n;
    }
    out = digest_hex(ctx);
    return true;
}

// Fails both when the range cannot be read and when its hash differs; the error text tells the two
// apart. An overlay without an expected hash must be skipped by the caller, as the commit does.
bool check_stock_range(const fs::path& stock, const ModResolution::Overlay& o, std::string& error)
{
    std::string hash;
    if (!stock_range_hash(stock, o, hash, error)) return false;
    if (hash != o.expected_sha256) {
        error = o.package_id + "/" + o.feature_id + ": stock overlay range checksum failed";
        return false;
    }
    return true;
}

// A stop request (Ctrl+C, SIGTERM) ends a fingerprint of a large image midway: start-up ends.
bool stopped(std::string* error)
{
    // The result is false in every case, so a caller can leave with "return stopped(error)".
    set_error(error, "fingerprint stopped: the program is stopping");
    return false;
}

}  // namespace

// An empty path succeeds with an empty hash, so having no disc is not an error. On failure the
// output stays empty too, since it is cleared first and filled only at the end. For a CHD the
// decoded raw sectors are hashed, not the compressed container.
bool sha256_file(const fs::path& path, std::string& out, std::string* error)
{
    out.clear();
    if (path.empty()) return true;
    const DiscPathResolution where = resolve_disc_path(path);
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    if (lower_extension(where.mount_path) == ".chd") {
        PS1::ISOReader reader;
        if (!reader.Open(psx_path_text(where.mount_path))) {
            set_error(error, "cannot decode image fingerprint: " + psx_path_text(where.mount_path));
            return false;
        }
        std::vector<uint8_t> sector(2352);
        const uint32_t count = reader.GetSectorCount();
        for (uint32_t lba = 0; lba < count; ++lba) {
            // Asked before each sector, so a stop request waits for one sector at most.
            if (psx_platform_stop_requested()) return stopped(error);
            if (!reader.ReadRawSector(lba, sector.data())) {
                set_error(error, "cannot finish decoding image fingerprint: " + psx_path_text(where.mount_path));
                return false;
            }
            psx_sha256_update(&ctx, sector.data(), sector.size());
        }
        out = digest_hex(ctx);
        return true;
    }
    const fs::path data = where.data_path.empty() ? where.mount_path : where.data_path;
    // Opened so that a FIFO or a device (the program's file may be one) is refused, not waited on.
    const std::string text = psx_path_text(data);
    const char* kind = nullptr;
    std::FILE* f = psx_fopen_regular(text.c_str(), "rb", &kind);
    if (!f) {
        set_error(error, kind ? text + " is " + kind + ", not a regular file" : "cannot fingerprint image: " + text);
        return false;
    }
    std::unique_ptr<char[]> buf(new char[1048576]);
    for (;;) {
        if (psx_platform_stop_requested()) {
            std::fclose(f);
            return stopped(error);
        }
        const size_t got = std::fread(buf.get(), 1, 1048576, f);
        if (got > 0) psx_sha256_update(&ctx, buf.get(), got);
        // A short read means end of file or an error, and ferror below tells which. A file of
        // exactly 1048576 bytes needs a second read, which returns 0.
        if (got < 1048576) break;
    }
    // Must be asked before fclose, after which the stream may no longer be used.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        set_error(error, "cannot finish fingerprinting image: " + text);
        return false;
    }
    out = digest_hex(ctx);
    return true;
}

// Turns a CUE sheet into the path of the first file it names; a path with another extension comes
// back unchanged. An empty result means failure, with the reason already in last_error, and
// callers rely on that.
fs::path raw_image_path(const fs::path& stock)
{
    RuntimeMods& s = state();
    if (lower_extension(stock) != ".cue") return stock;
    std::ifstream f(stock, std::ios::binary);
    if (!f) {
        s.last_error = "cannot open disc CUE: " + psx_path_text(stock);
        return {};
    }
    std::string line;
    while (std::getline(f, line)) {
        // The stream is binary, so a CRLF line still carries its carriage return, which could
        // otherwise end up in an unquoted name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.size() - i <= 4) continue;
        std::string word = line.substr(i, 4);
        for (char& c : word)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (word != "FILE") continue;
        i = line.find_first_not_of(" \t", i + 4);
        if (i == std::string::npos) continue;
        std::string name;
        // Quotes allow blanks in the name: FILE "a b.bin" BINARY gives a b.bin, whereas an
        // unquoted name ends at the first blank. A line whose quote is never closed is passed
        // over.
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) continue;
            name = line.substr(i + 1, close - i - 1);
        } else {
            const size_t end = line.find_first_of(" \t", i);
            name = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
        }
        // A relative name is taken from the CUE's own folder, not the working directory; an
        // absolute name replaces that folder.
        return (stock.parent_path() / psx_path(name)).lexically_normal();
    }
    s.last_error = "disc CUE has no source file: " + psx_path_text(stock);
    return {};
}

// Everything is reset before anything is loaded, so a failed call leaves initialized false and the
// later commit, patch and plugin calls do nothing. It must therefore come before them.
bool mod_runtime_initialize(const fs::path& mods_folder, const std::string& game_id, uint32_t entry_pc,
                            const std::string& program_path, std::string& error)
{
    RuntimeMods& s = state();
    s.manager.set_root({});
    s.active = ModResolution{};
    s.pending = ModResolution{};
    clear_indexes(s);
    s.game_id.clear();
    s.last_error.clear();
    s.exe_sha256.clear();
    s.disc_sha256.clear();
    s.stock_disc_path.clear();
    s.effective_disc_path.clear();
    s.entry_pc = 0;
    s.initialized = s.boot_writes_handled = s.boot_writes_applied = false;
    s.disc_patches_enabled = s.disc_rejected = false;
    s.current_plugin = nullptr;
    note_boot_entry_watch(s);

    s.manager.set_root(mods_folder);
    s.game_id = game_id;
    // Keeps the low 29 bits, so the cached and uncached views of one address compare equal:
    // 0x80010000 and 0xA0010000 both become 0x00010000.
    s.entry_pc = entry_pc & 0x1FFFFFFFu;
    // The saved state is loaded only if the scan succeeded.
    if (!s.manager.scan(&s.last_error) || !s.manager.load_state(&s.last_error)) {
        error = s.last_error;
        return false;
    }
    for (const std::string& w : s.manager.warnings) std::fprintf(stderr, "psxvarnok: mod manifest ignored: %s\n", w.c_str());
    // A program that cannot be hashed does not stop start-up. Its fingerprint stays empty and the
    // error text is dropped.
    if (!sha256_file(psx_path(program_path), s.exe_sha256, &s.last_error)) {
        s.exe_sha256.clear();
        s.last_error.clear();
    }
    s.initialized = true;
    note_boot_entry_watch(s);
    return true;
}

// Resolves, checks, builds and saves first, and replaces the active plan last. A failure on the
// way leaves the previous plan, its indexes and the effective disc path as they were. Without an
// initialised runtime there is nothing to commit and the call succeeds.
bool mod_runtime_commit(const std::string& disc_path, std::string* error)
{
    RuntimeMods& s = state();
    if (!s.initialized) return true;
    // The disc is hashed again only when the path differs from the last one, since a full image
    // takes long to read.
    if (psx_path(disc_path) != s.stock_disc_path) {
        std::string hash;
        if (!sha256_file(psx_path(disc_path), hash, nullptr)) hash.clear();
        // Stopped midway: nothing is taken or committed, the program is ending.
        if (psx_platform_stop_requested()) return stopped(error);
        // Hash and path are stored together, so the fingerprint belongs to the recorded path. A
        // disc that cannot be hashed is recorded with an empty fingerprint.
        s.disc_sha256 = hash;
        s.stock_disc_path = psx_path(disc_path);
    }
    ModResolution plan = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256);
    // Copied before the check, so a plan that fails to resolve can still be looked at in pending.
    s.pending = plan;
    if (!plan.ok) {
        s.last_error.clear();
        for (size_t i = 0; i < plan.errors.size(); ++i) s.last_error += (i ? "\n" : "") + plan.errors[i];
        set_error(error, s.last_error);
        return false;
    }
    for (const ModResolution::Overlay& o : plan.overlays) {
        if (o.expected_sha256.empty()) continue;
        std::string why;
        if (!check_stock_range(s.stock_disc_path, o, why)) {
            s.last_error = why;
            set_error(error, why);
            return false;
        }
    }
    // Stays empty when the plan derives no disc, and so does the effective disc path set from it
    // below.
    fs::path mount;
    if (!plan.derived_discs.empty() && !build_derived_disc(s, plan.derived_discs.front(), plan.fingerprint, mount)) {
        set_error(error, s.last_error);
        return false;
    }
    // Saved before activation, so a failed save does not leave a plan running that was never
    // stored.
    if (!s.manager.save_state(&s.last_error)) {
        set_error(error, s.last_error);
        return false;
    }
    // The move has to come before build_indexes, which reads s.active and stores positions in its
    // vectors.
    s.active = std::move(plan);
    build_indexes(s);
    s.effective_disc_path = mount;
    s.boot_writes_handled = s.boot_writes_applied = false;
    note_boot_entry_watch(s);
    s.last_error.clear();
    return true;
}

// Drops the plan and its indexes but keeps the game id, the fingerprints and the manager, so a
// later commit can resolve again. Disc patching is switched off as well and needs
// mod_runtime_enable_disc_patches to return.
bool mod_runtime_clear_for_netplay(std::string* error)
{
    RuntimeMods& s = state();
    if (error) error->clear();
    if (!s.initialized) return true;
    s.active = ModResolution{};
    s.pending = ModResolution{};
    clear_indexes(s);
    s.effective_disc_path.clear();
    s.boot_writes_handled = s.boot_writes_applied = false;
    note_boot_entry_watch(s);
    s.disc_patches_enabled = s.disc_rejected = false;
    s.last_error.clear();
    std::printf("psxvarnok: mods cleared for netplay (vanilla session)\n");
    std::fflush(stdout);
    return true;
}

// The reference points into the active plan, so its text changes with the next commit or clear;
// copy it to keep it.
const std::string& mod_runtime_fingerprint() { return state().active.fingerprint; }
fs::path mod_runtime_effective_disc_path() { return state().effective_disc_path; }
const std::string& mod_runtime_last_error() { return state().last_error; }

}  // namespace PSXVarnokV4

extern "C" {

// Until this is called, sector reads pass through unpatched even with a committed plan.
void mod_runtime_enable_disc_patches(void) { PSXVarnokV4::state().disc_patches_enabled = true; }

void mod_runtime_activate_plugins(void)
{
    using namespace PSXVarnokV4;
    RuntimeMods& s = state();
    if (!s.initialized || !s.active.ok) return;
    // The loop walks the active plan itself, so a plugin must not cause a commit or clear during
    // its activation. current_plugin points into that plan and is set only for the length of the
    // call.
    for (const ModResolution::Plugin& p : s.active.plugins) {
        s.current_plugin = &p;
        mod_invoke_activation_plugin(p.id);
        s.current_plugin = nullptr;
    }
}

}
