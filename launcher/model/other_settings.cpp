// Settings the launcher library keeps for cartridge systems: accessories, battery saves, the
// enhanced-audio patch, the solar sensor, scaling and texture packs, the light gun, the audio
// device and ROM patches applied to a cached copy. Every guard is off for this program's
// profile, so these only run for other systems.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/binds/binds.h"
#include "launcher/media/media.h"
#include "launcher/model/launcher_model.h"

namespace {

// Also covers a null model, so callers need no test of their own. The fixed limit of 4 is the same
// as the clamp on accessory_port_count.
bool port_ok(const LauncherModel* m, int port) { return m && port >= 0 && port < m->accessory_port_count && port < 4; }

}  // namespace

void lm_check_accessory(LauncherModel* m, int port)
{
    if (!port_ok(m, port)) return;
    // The old result is wiped before anything can return early, so a removed or rejected ROM does
    // not keep the details of the previous one.
    std::memset(m->accessory_result[port], 0, sizeof m->accessory_result[port]);
    m->accessory_valid[port] = 0;
    const VarnokLauncherCSettings& s = m->settings;
    if (!m->accessory_verify_cb || !s.accessory_rom[port][0]) return;
    // The callback fills a local record that reaches the model only when it reports success; a
    // partly written one is dropped.
    uint8_t record[256] = {};
    // An empty save path is handed over as null, so the callback can tell that no save was chosen.
    if (m->accessory_verify_cb(s.accessory_rom[port], s.accessory_save[port][0] ? s.accessory_save[port] : nullptr,
                               record)) {
        std::memcpy(m->accessory_result[port], record, sizeof record);
        m->accessory_valid[port] = 1;
    }
}

namespace {

// Blanks and tabs off both ends, at most max characters into dst (of max + 1 bytes).
void trimmed_copy(char* dst, size_t max, const char* src)
{
    if (!src) {
        dst[0] = 0;
        return;
    }
    const char* a = src;
    while (*a == ' ' || *a == '\t') ++a;
    // Measured after the leading blanks are skipped, so a text of blanks alone gives length 0 and
    // an empty result. "  90210 " with a max of 15 is stored as "90210".
    size_t n = std::strlen(a);
    while (n > 0 && (a[n - 1] == ' ' || a[n - 1] == '\t')) --n;
    if (n > max) n = max;
    std::memcpy(dst, a, n);
    dst[n] = 0;
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void backup(const char* path)
{
    // The suffix is added to the full name, so "game.srm" gives "game.srm.bak". One backup is kept
    // per file, since the copy overwrites an earlier one.
    const std::string bak = std::string(path) + ".bak";
    lm_copy_file(path, bak.c_str());
}

bool exists(const char* path)
{
    // Existing here means it can be opened for reading, so a file without read permission counts
    // as absent.
    std::FILE* f = std::fopen(path, "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// Patch messages share one text with the host's start-up notice and the message from lm_path_fits,
// so the latest one replaces the others.
void set_status(LauncherModel* m, const char* text) { lm_copy_text(m->rom_patch_status, sizeof m->rom_patch_status, text); }

}  // namespace

// ---- files ----

int lm_read_whole_file(const char* path, uint8_t** out, size_t* out_length)
{
    // On success the caller owns the buffer and releases it with free. On failure neither output
    // is written, so a pointer the caller set to null stays null and can be freed without harm.
    if (!path || !out || !out_length) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const long len = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // ftell returns a negative value when the position cannot be determined; used as a size it
    // would turn into a huge number.
    if (len < 0) {
        std::fclose(f);
        return 0;
    }
    // The extra byte keeps the request above zero, because malloc(0) may return null and an empty
    // file would then look like a failure.
    uint8_t* buf = (uint8_t*)std::malloc((size_t)len + 1);
    if (!buf) {
        std::fclose(f);
        return 0;
    }
    const size_t got = std::fread(buf, 1, (size_t)len, f);
    std::fclose(f);
    // A short read fails as a whole, so callers never hash or patch part of a file.
    if (got != (size_t)len) {
        std::free(buf);
        return 0;
    }
    *out = buf;
    *out_length = (size_t)len;
    return 1;
}

const char* lm_path_extension(const char* path)
{
    if (!path) return ".rom";
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // Both separators are recognised and the later one wins. The dot is then searched in the file
    // name only, so "roms.v2/game" gives ".rom" and not ".v2/game".
    const char* name = slash && (!back || slash > back) ? slash + 1 : back ? back + 1 : path;
    const char* dot = std::strrchr(name, '.');
    // The limit of 12 counts the dot. A longer tail is treated as part of the name and replaced by
    // ".rom".
    return dot && std::strlen(dot) <= 12 ? dot : ".rom";
}

int lm_copy_file(const char* source, const char* destination)
{
    if (!source || !destination) return 0;
    // The source is opened first, because opening the destination with "wb" empties it; a missing
    // source thus leaves the old destination intact.
    std::FILE* in = std::fopen(source, "rb");
    if (!in) return 0;
    std::FILE* out = std::fopen(destination, "wb");
    if (!out) {
        std::fclose(in);
        return 0;
    }
    char buf[8192];
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(buf, 1, sizeof buf, in);
        if (n && std::fwrite(buf, 1, n, out) != n) {
            ok = false;
            break;
        }
        // A partly filled buffer ends the loop. A file of exactly 8192 bytes takes a second pass
        // that reads 0 bytes and writes nothing.
        if (n < sizeof buf) break;
    }
    std::fclose(in);
    // Buffered data may reach the disk only on closing, so a full disk can show up here although
    // each fwrite succeeded.
    if (std::fclose(out) != 0) ok = false;
    return ok ? 1 : 0;
}

void lm_msu1_target_path(const char* game, char buffer[600])
{
    if (!game) game = "";
    const char* slash = std::strrchr(game, '/');
    const char* back = std::strrchr(game, '\\');
    const char* name = slash && (!back || slash > back) ? slash + 1 : back ? back + 1 : game;
    const char* dot = std::strrchr(name, '.');
    // Without a dot, ext points at the terminator, so the name part is the whole file name and the
    // suffix is empty.
    const char* ext = dot ? dot : name + std::strlen(name);
    // The tag goes before the last extension: "roms/Game.v1.sfc" becomes "roms/Game.v1.msu1.sfc",
    // and "Game" becomes "Game.msu1". The buffer must hold 600 bytes; longer results are cut.
    std::snprintf(buffer, 600, "%.*s%.*s.msu1%s", (int)(name - game), game, (int)(ext - name), name, ext);
}

// ---- accessories, saves, audio ----

void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path)
{
    if (!port_ok(m, port)) return;
    lm_copy_text(m->settings.accessory_rom[port], sizeof m->settings.accessory_rom[port], path ? path : "");
    // Choosing a ROM also enables the port. An empty path leaves the stored enable value alone,
    // and the check that follows clears the old result.
    if (path && path[0]) m->settings.accessory_enabled[port] = 1;
    lm_check_accessory(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int port)
{
    if (!port_ok(m, port)) return;
    m->settings.accessory_rom[port][0] = m->settings.accessory_save[port][0] = 0;
    m->settings.accessory_enabled[port] = 0;
    std::memset(m->accessory_result[port], 0, sizeof m->accessory_result[port]);
    m->accessory_valid[port] = 0;
}

void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path)
{
    if (!port_ok(m, port)) return;
    lm_copy_text(m->settings.accessory_save[port], sizeof m->settings.accessory_save[port], path ? path : "");
    // The save is passed to the verify callback together with the ROM, so changing it makes the
    // previous result out of date.
    lm_check_accessory(m, port);
}

int launcher_model_tpak_enabled(const LauncherModel* m, int port)
{
    if (!port_ok(m, port)) return 0;
    const int32_t e = m->settings.accessory_enabled[port];
    // Three states: above zero is on, below zero is off, and 0 means undecided, where the port
    // counts as enabled if a ROM is set.
    return e > 0 || (e == 0 && m->settings.accessory_rom[port][0]) ? 1 : 0;
}

void launcher_model_toggle_tpak(LauncherModel* m, int port)
{
    if (!port_ok(m, port)) return;
    // Off is stored as -1, not 0: with a ROM path present, 0 would read as enabled again and the
    // toggle would have no effect.
    m->settings.accessory_enabled[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name)
{
    if (m) lm_copy_text(m->settings.audio_device, sizeof m->settings.audio_device, name ? name : "");
}

const char* launcher_model_audio_device_label(const LauncherModel* m)
{
    // An empty name stands for the system's own device; setting a null or empty name therefore
    // returns to it.
    return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

void launcher_model_import_sram(LauncherModel* m, const char* source)
{
    if (!m || !m->sram_path || !m->sram_path[0] || !source || !source[0]) return;
    // The backup has to come before the copy, which empties the destination when it opens it.
    if (exists(m->sram_path)) backup(m->sram_path);
    lm_copy_file(source, m->sram_path);
}

void launcher_model_clear_sram(LauncherModel* m)
{
    if (!m || !m->sram_path || !m->sram_path[0] || !exists(m->sram_path)) return;
    // The save is copied to the backup name before it is deleted, so clearing can be undone by
    // hand. With no save file the function returns earlier and an older backup stays as it was.
    backup(m->sram_path);
    std::remove(m->sram_path);
}

// ---- enhanced audio ----

void launcher_model_toggle_msu1(LauncherModel* m)
{
    if (m && m->msu1_offered) m->settings.msu1_enabled = !m->settings.msu1_enabled;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir)
{
    if (m) lm_copy_text(m->settings.msu1_dir, sizeof m->settings.msu1_dir, dir ? dir : "");
}

void launcher_model_apply_msu1_patch(LauncherModel* m)
{
    if (!m || !m->msu1_pending || !m->rom_loaded || !m->msu1_patch_path || !m->msu1_patch_path[0]) return;
    uint8_t *rom = nullptr, *patch = nullptr, *out = nullptr;
    size_t rom_len = 0, patch_len = 0, out_len = 0;
    // The patch is read only if the ROM was. When either read fails, patch is still null, so
    // freeing rom alone is enough.
    if (!lm_read_whole_file(m->rom_path, &rom, &rom_len) || !lm_read_whole_file(m->msu1_patch_path, &patch, &patch_len)) {
        std::free(rom);
        return;
    }
    if (!ips_apply(rom, rom_len, patch, patch_len, &out, &out_len)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
    } else {
        char target[600];
        lm_msu1_target_path(m->rom_path, target);
        std::FILE* f = std::fopen(target, "wb");
        if (!f) {
            std::fprintf(stderr, "launcher: cannot write %s\n", target);
        } else {
            const bool whole = std::fwrite(out, 1, out_len, f) == out_len;
            // Closed in its own statement, not inside the condition, so the file is also closed
            // after a short write.
            const bool closed = std::fclose(f) == 0;
            if (!whole || !closed) {
                std::fprintf(stderr, "launcher: short write to %s\n", target);
            } else {
                std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
                // Reached only when the patched file is complete, so after any failure above the
                // offer stays pending and can be tried again. Both flags are settled before the
                // patched file becomes the current ROM.
                m->msu1_pending = 0;
                m->msu1_declined = 1;
                launcher_model_set_rom(m, target);
            }
        }
    }
    std::free(out);
    std::free(rom);
    std::free(patch);
}

void launcher_model_skip_msu1_patch(LauncherModel* m)
{
    if (!m || !m->msu1_pending) return;
    // Leaves the same two flags as a successful patch, but the ROM in use stays the original one.
    m->msu1_pending = 0;
    m->msu1_declined = 1;
}

// ---- solar sensor, scaling, texture packs, light gun ----

void launcher_model_set_solar_zip(LauncherModel* m, const char* text)
{
    // The limit leaves out the terminator, so this writes up to 16 bytes; the country text below
    // writes up to 8.
    if (m && m->solar_offered) trimmed_copy(m->settings.solar_zip, 15, text);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text)
{
    if (m && m->solar_offered) trimmed_copy(m->settings.solar_country, 7, text);
}

void launcher_model_set_solar_source(LauncherModel* m, int32_t value)
{
    if (m && m->solar_offered) m->settings.solar_source = value != 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int32_t value)
{
    if (m && m->solar_offered) m->settings.solar_manual_step = clampi(value, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int32_t value)
{
    // Values outside the range move to the nearer end: 200 becomes 300 and 2000 becomes 1200.
    if (m && m->solar_offered) m->settings.solar_full_sun = clampi(value, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel* m)
{
    if (m && m->integer_scale_offered) m->settings.integer_scale = !m->settings.integer_scale;
}

void launcher_model_toggle_hdpack(LauncherModel* m)
{
    if (m && m->hd_pack_offered) m->settings.hd_pack = !m->settings.hd_pack;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir)
{
    if (m) lm_copy_text(m->settings.hd_pack_dir, sizeof m->settings.hd_pack_dir, dir ? dir : "");
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m)
{
    if (!m || !m->zapper_offered) return;
    m->zapper_mouse = !m->zapper_mouse;
    // Both switches are sent together because the call takes the pair. They live in the model and
    // not in the settings, so launcher_model_commit does not carry them.
    launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m)
{
    if (!m || !m->zapper_offered) return;
    m->zapper_crosshair = !m->zapper_crosshair;
    launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

// ---- ROM patches ----

void launcher_model_set_rom_patch(LauncherModel* m, const char* path)
{
    if (!m || !m->rom_patch_offered) return;
    lm_copy_text(m->settings.rom_patch_path, sizeof m->settings.rom_patch_path, path ? path : "");
    // Choosing a file switches patching on, and an empty path switches it off. The results of the
    // previous patch are cleared on the next line, since they describe another file.
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] != 0;
    m->effective_rom_path[0] = m->effective_rom_sha1[0] = m->rom_patch_status[0] = 0;
}

void launcher_model_clear_rom_patch(LauncherModel* m)
{
    // Works even when patches are not offered, so leftovers can be removed in any configuration.
    if (!m) return;
    VarnokLauncherCSettings& s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.rom_patch_source[0] = s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = 0;
    m->effective_rom_path[0] = m->effective_rom_sha1[0] = m->rom_patch_status[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel* m)
{
    if (!m || !m->rom_patch_offered) return;
    if (m->settings.rom_patch_path[0]) {
        m->settings.rom_patch_enabled = !m->settings.rom_patch_enabled;
        // The prepared ROM belongs to the earlier choice; after a toggle
        // launcher_model_prepare_rom_patch has to run again to fill these.
        m->effective_rom_path[0] = m->effective_rom_sha1[0] = 0;
    } else {
        m->settings.rom_patch_enabled = 0;
        set_status(m, "Select a patch file first.");
    }
}

int launcher_model_prepare_rom_patch(LauncherModel* m)
{
    // The result 1 means the launch can go on, with or without a patch; 0 means it was refused and
    // rom_patch_status says why. A null model has nothing to prepare and gives 1.
    if (!m) return 1;
    VarnokLauncherCSettings& s = m->settings;
    if (!m->rom_patch_offered || !s.rom_patch_enabled) {
        // With patching off, the source is simply the chosen ROM, and the hashes are emptied so
        // that no earlier patch seems to apply.
        m->effective_rom_path[0] = m->effective_rom_sha1[0] = 0;
        s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = 0;
        lm_copy_text(s.rom_patch_source, sizeof s.rom_patch_source, m->rom_path);
        return 1;
    }
    // The ROM's SHA-1 is required as well as the verification, because it becomes part of the
    // cache file name.
    if (!launcher_model_rom_verified(m) || !m->rom_sha1_hex[0]) {
        set_status(m, "The source ROM must verify before applying a patch.");
        return 0;
    }
    const char* cache = m->rom_patch_cache_dir;
    // An empty cache folder is refused here, which also keeps the look at its last character
    // further down inside the string.
    if (!s.rom_patch_path[0] || !cache || !cache[0]) {
        set_status(m, "Patch file or cache directory is unavailable.");
        return 0;
    }
    uint8_t *rom = nullptr, *patch = nullptr, *out = nullptr;
    size_t rom_len = 0, patch_len = 0, out_len = 0;
    if (!lm_read_whole_file(m->rom_path, &rom, &rom_len) || !lm_read_whole_file(s.rom_patch_path, &patch, &patch_len)) {
        std::free(rom);
        set_status(m, "Could not read the source ROM or patch file.");
        return 0;
    }
    const int applied = rom_patch_apply(rom, rom_len, patch, patch_len, &out, &out_len);
    // The ROM's bytes are no longer needed once the output exists, but the patch is kept until its
    // hash for the cache name is computed.
    std::free(rom);
    if (!applied) {
        std::free(patch);
        set_status(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
        return 0;
    }
    uint8_t digest[20];
    // 40 hex digits and a terminator.
    char patch_sha[41], out_sha[41];
    varnokui_sha1_compute(patch, patch_len, digest);
    varnokui_sha1_hex(digest, patch_sha);
    std::free(patch);
    varnokui_sha1_compute(out, out_len, digest);
    varnokui_sha1_hex(digest, out_sha);
    int result = 0;
    // The host may name the one result it was built for. Case is ignored because hex digits can be
    // written either way; without an expected hash any successful patch is accepted.
    const char* want = m->rom_patch_expected_sha1;
    if (want && want[0] && !lps_streq_ci(want, out_sha)) {
        set_status(m, "This executable was built for a different patch release.");
    } else {
        std::snprintf(s.rom_patch_crc32, sizeof s.rom_patch_crc32, "%08x", varnokui_crc32_compute(out, out_len));
        const size_t cl = std::strlen(cache);
        const bool sep = cache[cl - 1] == '/' || cache[cl - 1] == '\\';
        char name[1200];
        // The name joins the ROM's and the patch's hashes, so each pair gets its own file. A
        // folder "cache" and a ".sfc" ROM give 5 + 1 + 40 + 1 + 40 + 4 = 91 characters. The ROM's
        // extension is kept.
        std::snprintf(name, sizeof name, "%s%s%s-%s%s", cache, sep ? "" : "/", m->rom_sha1_hex, patch_sha,
                      lm_path_extension(m->rom_path));
        // Too long a path is refused instead of being cut, since a shortened name would point to a
        // file that was never written.
        if (std::strlen(name) >= 512) {
            set_status(m, "The patched-ROM cache path is too long.");
        } else {
            // The data goes to a temporary name first, so a write that fails halfway never leaves
            // a damaged file under the final name.
            const std::string tmp = std::string(name) + ".tmp";
            std::FILE* f = std::fopen(tmp.c_str(), "wb");
            bool written = f && std::fwrite(out, 1, out_len, f) == out_len;
            if (f && std::fclose(f) != 0) written = false;
            if (!written) {
                std::remove(tmp.c_str());
                set_status(m, "Could not write the patched-ROM cache.");
            } else {
                // On Windows, rename fails if the target exists, so a copy from an earlier run is
                // removed first.
                std::remove(name);
                if (std::rename(tmp.c_str(), name) != 0) {
                    std::remove(tmp.c_str());
                    set_status(m, "Could not publish the patched-ROM cache.");
                } else {
                    // The model and settings learn of the patched ROM only after the rename
                    // succeeded, so an effective path set here names a finished file.
                    lm_copy_text(m->effective_rom_path, sizeof m->effective_rom_path, name);
                    lm_copy_text(m->effective_rom_sha1, sizeof m->effective_rom_sha1, out_sha);
                    lm_copy_text(s.rom_patch_source, sizeof s.rom_patch_source, m->rom_path);
                    lm_copy_text(s.rom_patch_sha1, sizeof s.rom_patch_sha1, out_sha);
                    set_status(m, "Patch prepared and checksum-verified.");
                    result = 1;
                }
            }
        }
    }
    std::free(out);
    return result;
}
