// The game file, the discs of a set, the BIOS image and the one-line sidecar files that
// start-up reads on the next run; also the save-password record of cartridge systems.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/settings_writer.h"
#include "launcher/media/media.h"
#include "launcher/model/launcher_model.h"
#include "platform/file_open.h"
#include "platform/path_text.h"
#include "platform/paths.h"

namespace {

// A model without a profile counts as not being a disc system, so its game file gets the cartridge
// checksums.
bool is_disc_profile(const LauncherModel* m) { return m->profile && m->profile->is_disc; }

// Finds out by really opening the file, so the answer covers permissions as well as existence. It
// holds for the moment of the call, and each call goes to the file system again.
bool readable(const char* path)
{
    if (!path || !path[0]) return false;
    FILE* f = psx_fopen_regular(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Takes whichever separator comes last, so mixed paths work: "C:\games/a.cue" gives "a.cue". A
// path without a separator comes back whole. The result points into the argument and lives as long
// as it does.
const char* base_name(const char* path)
{
    const char* a = std::strrchr(path, '/');
    const char* b = std::strrchr(path, '\\');
    const char* c = a > b ? a : b;
    return c ? c + 1 : path;
}

// The file name without its extension, lower-cased, at most 127 characters.
std::string stem_lower(const char* path)
{
    std::string n = base_name(path);
    const size_t dot = n.rfind('.');
    // A dot in first place is part of the name, so ".cue" stays ".cue" and does not become empty.
    // Otherwise the last dot counts: "Game.v1.cue" gives "game.v1".
    if (dot != std::string::npos && dot > 0) n.resize(dot);
    if (n.size() > 127) n.resize(127);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n;
}

// The path chosen for a slot wins over the expected_path of the disc table; clearing the chosen
// one brings the expected one back. The result is never null, but it may point into disc_paths and
// then changes when that entry is written. The slot must already be within range.
const char* slot_path(const LauncherModel* m, int slot)
{
    if (m->disc_paths[slot][0]) return m->disc_paths[slot];
    const char* e = m->discs ? m->discs[slot].expected_path : nullptr;
    return e ? e : "";
}

// A disc entry without a positive number is counted by its place: slot 1 with number 0 is disc 2.
// Needs m->discs and a slot within range.
int disc_number_of(const LauncherModel* m, int slot)
{
    const int n = m->discs[slot].number;
    return n <= 0 ? slot + 1 : n;
}

// If no full path can be had, the text is kept as it was given rather than lost.
void full_path_or_same(const char* in, char* out, size_t size)
{
    char full[260];
    if (psx_platform_full_path(in, full, sizeof full) == 0) lm_copy_text(out, size, full);
    else lm_copy_text(out, size, in);
}

// Replaced through a temporary beside it, as settings.toml is: a write cut short leaves the old
// line. A file that cannot be written stays as it is, without a word.
void write_sidecar_file(const std::string& path, const char* value)
{
    // An empty value deletes the file instead of leaving an empty one, so clearing a choice also
    // clears what an earlier run had recorded.
    if (!value || !value[0]) {
        std::remove(path.c_str());
        return;
    }
    PSXVarnokV4::remove_stale_settings_temporaries(psx_path(path));
    PSXVarnokV4::replace_file_contents(psx_path(path), std::string(value) + "\n");
}

// A null folder means the bare file names, that is, the current directory of the process.
void write_sidecars_in(const char* folder, const char* game, const char* disc, const char* bios)
{
    lm_write_sidecar_in_dir(folder, "rom.cfg", game);
    lm_write_sidecar_in_dir(folder, "disc.cfg", disc);
    lm_write_sidecar_in_dir(folder, "bios.cfg", bios);
}

// The folder of the running program for sidecar files, "" when it cannot be had.
std::string exe_folder()
{
    const char* exe = psx_platform_executable_path();
    // A path of 260 characters or more is treated like none at all, and the caller then leaves out
    // this folder.
    if (!exe || !exe[0] || std::strlen(exe) >= 260) return {};
    const char* cut = std::strrchr(exe, '\\');
    if (!cut) cut = std::strrchr(exe, '/');
    if (!cut) return {};
    return std::string(exe, static_cast<size_t>(cut - exe));
}

// Mixes each digit in by XOR and multiplies by 31, keeping the low eight bits, so the order of the
// digits matters. With a first digit of 1, 0x5A becomes 0x5B, or 91; 91 * 31 is 2821, which leaves
// 5. The result is stored in the record and compared on reading, so a change here makes existing
// records unreadable.
uint8_t password_check(const uint8_t* digits)
{
    uint8_t h = 0x5A;
    for (int i = 0; i < 12; ++i) h = static_cast<uint8_t>((h ^ digits[i]) * 31u);
    return h;
}

}  // namespace

extern "C" {

// Takes over a new game file in a fixed order: forget the old results, measure and check the file,
// bring the disc slots into line, verify a disc, then decide on the MSU-1 offer. The later steps
// use the rom_loaded, rom_path and rom_crc_ok set by the earlier ones. A null or empty path
// unloads the game.
void launcher_model_set_rom(LauncherModel* m, const char* path)
{
    if (!m) return;
    m->rom_loaded = path && path[0] ? 1 : 0;
    lm_copy_text(m->rom_path, sizeof m->rom_path, path ? path : "");
    // Everything known about the previous file is cleared before the new one is opened, so a file
    // that cannot be read shows no checksum or verdict of the old one. With effective_rom_path
    // empty, launcher_model_effective_rom_path answers with rom_path again.
    m->rom_sha1_hex[0] = 0;
    m->effective_rom_path[0] = 0;
    m->effective_rom_sha1[0] = 0;
    lm_copy_text(m->rom_name, sizeof m->rom_name, m->rom_loaded ? base_name(m->rom_path) : "(none)");
    m->rom_size_text[0] = 0;
    m->rom_crc_ok = m->rom_sha256_ok = m->rom_sha1_ok = 0;

    if (m->rom_loaded) {
        // A FIFO, socket or device is neither measured nor read (its open or read might never end).
        if (FILE* f = psx_fopen_regular(m->rom_path, "rb")) {
            // The size stays -1 if seeking fails; that and an empty file are both left unmeasured
            // and end up as "--".
            long size = -1;
            if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
            if (size > 0) {
                // One Mbit is 131072 bytes, hence the shift by 17. A file of 2097152 bytes gives
                // "2.00 MB (16 Mbit)".
                std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%.2f MB (%ld Mbit)",
                              static_cast<double>(size) / 1048576.0, (size >> 17) & 0xFFF);
                // Disc images and files above the limit are not read into memory. Their three
                // rom_..._ok flags stay 0.
                if (!is_disc_profile(m) && static_cast<unsigned long>(size) <= LAUNCHER_ROM_MAX_BYTES) {
                    std::vector<uint8_t> bytes(static_cast<size_t>(size));
                    std::rewind(f);
                    if (std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size()) {
                        size_t skip = 0;
                        // Leaves a header in front of the game data out of the checksums: 512
                        // bytes when the size is 512 over a multiple of 1024, or 16 bytes when the
                        // file begins with the NES mark. A file of 524800 bytes is thus checked as
                        // 524288 bytes.
                        if (size % 1024 == 512) skip = 512;
                        else if (size > 16 && std::memcmp(bytes.data(), "NES\x1A", 4) == 0) skip = 16;
                        const uint8_t* body = bytes.data() + skip;
                        const size_t len = bytes.size() - skip;
                        // Without check_crc32 this stays 0, which means "not compared" as much as
                        // "wrong"; launcher_model_rom_verified tells the two apart.
                        m->rom_crc_ok = m->check_crc32 && varnokui_crc32_compute(body, len) == m->expected_crc32;
                        if (m->sha256_count) {
                            uint8_t d[32];
                            varnokui_sha256_compute(body, len, d);
                            // The list holds alternatives, so one matching entry is enough. The
                            // same goes for the SHA-1 list below.
                            for (size_t i = 0; i < m->sha256_count; ++i)
                                if (std::memcmp(m->sha256_list[i], d, 32) == 0) m->rom_sha256_ok = 1;
                        }
                        if (m->sha1_count) {
                            uint8_t d[20];
                            varnokui_sha1_compute(body, len, d);
                            varnokui_sha1_hex(d, m->rom_sha1_hex);
                            for (size_t i = 0; i < m->sha1_count; ++i) {
                                const char* t = m->sha1_list[i];
                                // Entries that are null or not 40 characters long cannot be a
                                // SHA-1 in hex and are passed over.
                                if (t && std::strlen(t) == 40 && lps_streq_ci(t, m->rom_sha1_hex)) m->rom_sha1_ok = 1;
                            }
                        }
                    }
                }
            }
            std::fclose(f);
        }
    }
    if (!m->rom_size_text[0]) lm_copy_text(m->rom_size_text, sizeof m->rom_size_text, "--");

    if (m->disc_count >= 1) {
        // The index is put right first, because the code below uses it to address disc_paths and
        // discs.
        if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
        if (m->rom_loaded) {
            // Looks for the slot this file belongs to, first by the exact path, then by the bare
            // name. The second pass finds a disc that lies in another folder or has another
            // extension: "/b/game (disc 2).bin" matches a slot with "/a/Game (Disc 2).cue".
            int hit = -1;
            for (int i = 0; i < m->disc_count && hit < 0; ++i)
                if (std::strcmp(slot_path(m, i), m->rom_path) == 0) hit = i;
            if (hit < 0) {
                const std::string want = stem_lower(m->rom_path);
                for (int i = 0; i < m->disc_count && hit < 0; ++i) {
                    const char* p = slot_path(m, i);
                    if (p[0] && stem_lower(p) == want) hit = i;
                }
            }
            // A file that fits no slot becomes the path of the selected one. The 512 is the size
            // of a disc_paths entry, which launcher_model_set_disc_path uses too.
            if (hit >= 0) m->disc_selected = hit;
            else lm_copy_text(m->disc_paths[m->disc_selected], 512, m->rom_path);
        }
        m->settings.disc_number = disc_number_of(m, m->disc_selected);
    } else {
        m->disc_selected = -1;
    }

    if (is_disc_profile(m)) {
        // Cleared even when nothing is loaded, so that no serial or verdict of the previous disc
        // remains.
        std::memset(&m->disc_verify, 0, sizeof m->disc_verify);
        bool done = false;
        if (m->disc_verify_cb && m->rom_loaded) {
            VarnokLauncherCDiscVerify r;
            std::memset(&r, 0, sizeof r);
            if (m->disc_verify_cb(m->rom_path, &r)) {
                VarnokLauncherCDiscVerify& v = m->disc_verify;
                lm_copy_text(v.serial, sizeof v.serial, r.serial);
                lm_copy_text(v.region, sizeof v.region, r.region);
                v.iso_header_ok = r.iso_header_ok;
                v.verdict = r.verdict;
                v.track_count = r.track_count;
                v.mount_ok = r.mount_ok;
                lm_copy_text(v.toc_fingerprint, sizeof v.toc_fingerprint, r.toc_fingerprint);
                lm_copy_text(v.netplay_note, sizeof v.netplay_note, r.netplay_note);
            }
            // Set whether or not the callback succeeded. A host that has its own check gets an
            // empty result on failure, and the profile's check below is not tried in its place.
            done = true;
        }
        if (!done && m->rom_loaded) {
            VarnokLauncherCDiscVerify r;
            std::memset(&r, 0, sizeof r);
            if (m->profile->verify && m->profile->verify(m, m->rom_path, &r)) {
                m->disc_verify = r;
            } else {
                VarnokLauncherCDiscVerify& v = m->disc_verify;
                lm_copy_text(v.serial, sizeof v.serial, "SLUS-00000");
                lm_copy_text(v.region, sizeof v.region, m->region[0] ? m->region : "NTSC-U");
                v.iso_header_ok = 1;
                v.verdict = 1;
            }
        }
    }
    // Worked out anew for each game. It needs rom_crc_ok, so a model that does not compare CRC-32
    // never has the patch pending, and neither does one where it was declined.
    m->msu1_pending = m->msu1_offered && m->msu1_patch_path && m->msu1_patch_path[0] && m->rom_loaded &&
                              m->rom_crc_ok && !m->msu1_declined
                          ? 1
                          : 0;
}

const char* launcher_model_rom_path(LauncherModel* m) { return m ? m->rom_path : ""; }

const char* launcher_model_effective_rom_path(const LauncherModel* m)
{
    if (!m) return "";
    return m->effective_rom_path[0] ? m->effective_rom_path : m->rom_path;
}

// Each kind of checksum that is configured must match; kinds that are not configured are ignored.
// With none configured the answer is 0, not 1, since nothing was compared. If CRC-32 and SHA-1 are
// both set and only the SHA-1 fits, the answer is 0 too.
int launcher_model_rom_verified(const LauncherModel* m)
{
    if (!m || !m->rom_loaded) return 0;
    const bool crc = m->check_crc32, sha256 = m->sha256_count > 0, sha1 = m->sha1_count > 0;
    if (!crc && !sha256 && !sha1) return 0;
    return (!crc || m->rom_crc_ok) && (!sha256 || m->rom_sha256_ok) && (!sha1 || m->rom_sha1_ok) ? 1 : 0;
}

int launcher_model_disc_count(const LauncherModel* m) { return m ? m->disc_count : 0; }

// Brings an index that is out of range back in without changing the model: with three discs, -1
// gives 0 and 5 gives 2. Without discs the answer is -1.
int launcher_model_disc_selected(const LauncherModel* m)
{
    if (!m || m->disc_count <= 0) return -1;
    return m->disc_selected < 0 ? 0 : m->disc_selected >= m->disc_count ? m->disc_count - 1 : m->disc_selected;
}

int launcher_model_disc_number(const LauncherModel* m, int slot)
{
    if (!m || !m->discs || slot < 0 || slot >= m->disc_count) return 0;
    return disc_number_of(m, slot);
}

const char* launcher_model_disc_label(LauncherModel* m, int slot)
{
    if (!m || !m->discs || slot < 0 || slot >= m->disc_count) return "";
    const char* l = m->discs[slot].label;
    if (l && l[0]) return l;
    // The made-up label lies in a buffer of its own slot inside the model, which is why m is not
    // const here. Labels of several slots can thus be held at the same time.
    std::snprintf(m->disc_label_buf[slot], sizeof m->disc_label_buf[slot], "Disc %d", disc_number_of(m, slot));
    return m->disc_label_buf[slot];
}

const char* launcher_model_disc_path(const LauncherModel* m, int slot)
{
    if (!m || !m->discs || slot < 0 || slot >= m->disc_count) return "";
    return slot_path(m, slot);
}

// Uses the expected_path alone and ignores a path the user has chosen. Without a folder part in it
// the answer is "", where base_name would give the whole text.
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int slot)
{
    if (!m || !m->discs || slot < 0 || slot >= m->disc_count) return "";
    const char* e = m->discs[slot].expected_path;
    if (!e) return "";
    const char* a = std::strrchr(e, '/');
    const char* b = std::strrchr(e, '\\');
    const char* c = a > b ? a : b;
    return c ? c + 1 : "";
}

int launcher_model_disc_ready(const LauncherModel* m, int slot)
{
    if (!m || !m->discs || slot < 0 || slot >= m->disc_count) return 0;
    return readable(slot_path(m, slot)) ? 1 : 0;
}

// Opens the file of each slot in turn, so the cost grows with the number of discs and falls on
// each call.
int launcher_model_discs_ready_count(const LauncherModel* m)
{
    int n = 0;
    for (int i = 0; m && i < m->disc_count; ++i) n += launcher_model_disc_ready(m, i);
    return n;
}

void launcher_model_select_disc(LauncherModel* m, int slot)
{
    // Choosing the slot that is already selected ends here, which spares a new read and
    // verification of the same file.
    if (!m || !m->discs || slot < 0 || slot >= m->disc_count || slot == m->disc_selected) return;
    // Must come before the call below: for a slot without a path launcher_model_set_rom gets ""
    // and skips its search, so the selection made here is the one that stays. The path is passed
    // as a copy, since that function may write to disc_paths.
    m->disc_selected = slot;
    const std::string p = slot_path(m, slot);
    launcher_model_set_rom(m, p.c_str());
}

void launcher_model_set_disc_path(LauncherModel* m, int slot, const char* path)
{
    if (!m || !m->discs || slot < 0 || slot >= m->disc_count) return;
    // An empty path takes back the choice, and slot_path then answers with the expected_path once
    // more.
    lm_copy_text(m->disc_paths[slot], 512, path ? path : "");
    // Other slots just have their path stored; the game is loaded again when the slot in use has
    // changed.
    if (slot == m->disc_selected) {
        const std::string p = slot_path(m, slot);
        launcher_model_set_rom(m, p.c_str());
    }
}

// Takes the first disc that can be read as the pattern and derives the paths of the unreadable
// slots by exchanging the disc number in it. From "Game (Disc 1).cue" the slot of disc 2 gets
// "Game (Disc 2).cue", provided that file can be opened. Returns how many slots were filled; it
// needs at least two discs and one that is readable.
int launcher_model_autofill_sibling_discs(LauncherModel* m)
{
    if (!m || !m->discs || m->disc_count < 2) return 0;
    int located = -1;
    for (int i = 0; i < m->disc_count && located < 0; ++i)
        if (readable(slot_path(m, i))) located = i;
    if (located < 0) return 0;
    const std::string base = slot_path(m, located);
    const int l = disc_number_of(m, located);
    const std::string lnum = std::to_string(l);
    int filled = 0;
    for (int s = 0; s < m->disc_count; ++s) {
        // Slots that already have a readable file are left as they are.
        if (s == located || readable(slot_path(m, s))) continue;
        const int n = disc_number_of(m, s);
        // With the same number the exchange would only give the pattern's own path again.
        if (n == l) continue;
        static const char* const kWords[2] = {"disc", "cd"};
        static const char* const kSeps[2] = {" ", ""};
        bool done = false;
        for (int w = 0; w < 2 && !done; ++w)
            for (int sp = 0; sp < 2 && !done; ++sp) {
                // Tried one after another for disc 1: "disc 1", "disc1", "cd 1", "cd1". The first
                // that leads to a readable file ends the search for this slot. Each is sought in
                // the whole path, folders included, and replaced wherever it occurs, so "/Disc
                // 1/Game (Disc 1).cue" changes in both places.
                const std::string needle = std::string(kWords[w]) + kSeps[sp] + lnum;
                std::string out;
                int replaced = 0;
                size_t i = 0;
                while (i < base.size()) {
                    bool match = i + needle.size() <= base.size();
                    for (size_t k = 0; match && k < needle.size(); ++k)
                        match = std::tolower(static_cast<unsigned char>(base[i + k])) ==
                                std::tolower(static_cast<unsigned char>(needle[k]));
                    if (match) {
                        // A digit right behind means a longer number: "disc 1" must not match the
                        // start of "Disc 10".
                        const size_t after = i + needle.size();
                        if (after < base.size() && std::isdigit(static_cast<unsigned char>(base[after]))) match = false;
                    }
                    if (match) {
                        // The word is copied from the path and not from the needle, so its
                        // capitals survive: "DISC 1" becomes "DISC 2". This matters where file
                        // names are case-sensitive.
                        out.append(base, i, needle.size() - lnum.size());
                        out += std::to_string(n);
                        i += needle.size();
                        ++replaced;
                    } else {
                        out += base[i++];
                    }
                }
                // 511 characters are what a disc_paths entry holds beside its terminator; a longer
                // path would be stored cut off.
                if (replaced && out.size() <= 511 && readable(out.c_str())) {
                    launcher_model_set_disc_path(m, s, out.c_str());
                    ++filled;
                    done = true;
                }
            }
    }
    return filled;
}

void launcher_model_set_bios_path(LauncherModel* m, const char* path)
{
    if (!m) return;
    // Stored as a full path where possible, because the same text goes into sidecar files in
    // several folders and a relative path would depend on the current directory of the next run.
    if (path && path[0]) full_path_or_same(path, m->settings.bios_path, sizeof m->settings.bios_path);
    else m->settings.bios_path[0] = 0;
    m->bios_prev_saved = 0;
    m->bios_prev_path[0] = 0;
    m->bios_pending_path[0] = 0;
    // The status is refreshed after the path is stored, as it reads the path from the settings.
    // The sidecars are written whatever the result.
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Covers four cases: no BIOS offered, which counts as usable; a chosen file; no file but a
// callback; and neither. The flags and the message are cleared first, so each branch sets just
// what applies.
void launcher_model_refresh_bios_status(LauncherModel* m)
{
    if (!m) return;
    m->bios_usable = m->bios_validated = m->bios_needs_regen = 0;
    m->bios_message[0] = 0;
    if (!m->bios_offered) {
        m->bios_usable = 1;
        return;
    }
    VarnokLauncherCBiosVerify r;
    std::memset(&r, 0, sizeof r);
    if (m->settings.bios_path[0]) {
        if (m->bios_verify_cb) {
            if (m->bios_verify_cb(m->settings.bios_path, &r)) {
                m->bios_usable = r.usable ? 1 : 0;
                m->bios_validated = r.validated ? 1 : 0;
                m->bios_needs_regen = r.needs_regen ? 1 : 0;
                // The callback fills this array, so its end is enforced here before the text is
                // copied.
                r.message[sizeof r.message - 1] = 0;
                lm_copy_text(m->bios_message, sizeof m->bios_message, r.message);
            } else {
                lm_copy_text(m->bios_message, sizeof m->bios_message, "BIOS verification failed.");
            }
        } else if (readable(m->settings.bios_path)) {
            // Without a callback, being able to open the file is the whole test; bios_validated
            // therefore stays 0.
            m->bios_usable = 1;
        } else {
            lm_copy_text(m->bios_message, sizeof m->bios_message, "BIOS file not found.");
        }
        return;
    }
    if (!m->bios_verify_cb) {
        m->bios_usable = 1;
        lm_copy_text(m->bios_message, sizeof m->bios_message, "Using OpenBIOS.");
        return;
    }
    // An empty path asks the callback about running without a chosen file. Its own message comes
    // first; the standard text is used when it gives none and reports the BIOS as usable.
    if (m->bios_verify_cb("", &r)) {
        m->bios_usable = r.usable ? 1 : 0;
        m->bios_validated = r.validated ? 1 : 0;
        r.message[sizeof r.message - 1] = 0;
        lm_copy_text(m->bios_message, sizeof m->bios_message,
                     r.message[0] ? r.message : (m->bios_usable ? "Using OpenBIOS." : ""));
    } else {
        lm_copy_text(m->bios_message, sizeof m->bios_message, "BIOS verification failed.");
    }
}

// Joins folder and name, adding a slash if the folder does not end in a separator. Without a
// folder the name stands alone and refers to the current directory. A path of 1100 characters or
// more is dropped without notice.
void lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value)
{
    if (!name || !name[0]) return;
    std::string path;
    if (folder && folder[0]) {
        path = folder;
        const char last = path.back();
        if (last != '/' && last != '\\') path += '/';
    }
    path += name;
    if (path.size() >= 1100) return;
    write_sidecar_file(path, value);
}

// Writes the present choice into rom.cfg, disc.cfg and bios.cfg in up to three folders and then
// tells the host. A null model deletes the files in the current directory and the program's
// folder. Empty values delete too, so unloading the game removes its rom.cfg.
void lm_persist_setup_sidecars(LauncherModel* m)
{
    const std::string exe_dir = exe_folder();
    if (!m) {
        write_sidecars_in(nullptr, nullptr, nullptr, nullptr);
        if (!exe_dir.empty()) write_sidecars_in(exe_dir.c_str(), nullptr, nullptr, nullptr);
        return;
    }
    const char* game = m->rom_loaded ? m->rom_path : "";
    const char* bios = m->bios_offered ? m->settings.bios_path : "";
    // For a single disc, disc.cfg repeats the game path. A set replaces this below with one path
    // per line.
    std::string discs = game;
    if (m->discs && m->disc_count >= 2) {
        std::string joined;
        bool any = false;
        for (int i = 0; i < m->disc_count; ++i) {
            // A slot without a path still takes up a line, so the first line always belongs to
            // slot 0, the second to slot 1 and so on. The final line break is added by
            // write_sidecar_file.
            if (i) joined += '\n';
            joined += slot_path(m, i);
            any |= readable(slot_path(m, i));
        }
        // If the list is too long or not one of its discs can be read, the plain game path is
        // written instead.
        if (joined.size() <= 4158 && any) discs = joined;
    }
    write_sidecars_in(nullptr, game, discs.c_str(), bios);
    if (!exe_dir.empty()) write_sidecars_in(exe_dir.c_str(), game, discs.c_str(), bios);
    if (m->relaunch_exe[0]) {
        const char* a = std::strrchr(m->relaunch_exe, '/');
        const char* b = std::strrchr(m->relaunch_exe, '\\');
        const char* c = a > b ? a : b;
        // The separator must not be the first character, so there is a folder name to cut out, and
        // that name must be shorter than 1024 characters.
        if (c && c > m->relaunch_exe && c - m->relaunch_exe < 1024) {
            const std::string folder(m->relaunch_exe, static_cast<size_t>(c - m->relaunch_exe));
            write_sidecars_in(folder.c_str(), game, discs.c_str(), bios);
        }
    }
    // The host gets one of the two calls, not both. For a set without on_discs_persisted it is
    // on_rom_persisted. At most eight paths are passed, and the array is local, so it ends with
    // this function.
    if (m->discs && m->disc_count >= 2 && m->on_discs_persisted) {
        const char* paths[8];
        const int n = m->disc_count < 8 ? m->disc_count : 8;
        for (int i = 0; i < n; ++i) paths[i] = slot_path(m, i);
        m->on_discs_persisted(m->host_user_data, paths, n, bios);
    } else if (m->on_rom_persisted) {
        m->on_rom_persisted(m->host_user_data, game, bios);
    }
}

// The text is emptied first, so that every early return leaves no password on show. A configured
// record file takes precedence: if it is missing or invalid, the text file is not tried.
void launcher_model_password_reload(LauncherModel* m)
{
    if (!m) return;
    m->password_text[0] = 0;
    if (m->password_file_path && m->password_file_path[0]) {
        FILE* f = std::fopen(m->password_file_path, "rb");
        if (!f) return;
        // The 22 bytes are an eight-byte mark, a byte that must be 1, twelve digits as numbers
        // from 1 to 8, and the check byte. launcher_model_password_commit writes the same layout,
        // so both must be changed together.
        uint8_t rec[22];
        const bool positioned = m->password_offset <= 0 || std::fseek(f, m->password_offset, SEEK_SET) == 0;
        const bool got = positioned && std::fread(rec, 1, sizeof rec, f) == sizeof rec;
        std::fclose(f);
        if (!got || std::memcmp(rec, "KVTPASS\0", 8) != 0 || rec[8] != 1) return;
        // The range is tested apart from the check byte, as that byte can also fit digits that no
        // valid password contains.
        for (int i = 0; i < 12; ++i)
            if (rec[9 + i] < 1 || rec[9 + i] > 8) return;
        if (password_check(rec + 9) != rec[21]) return;
        const uint8_t* d = rec + 9;
        // Twelve digits in groups of four, such as "1234-5678-1234".
        std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3],
                      d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (m->password_text_path && m->password_text_path[0]) {
        FILE* f = std::fopen(m->password_text_path, "rb");
        if (!f) return;
        char line[128] = {};
        if (std::fgets(line, sizeof line, f)) {
            // Takes off both line-end characters, so files with CR LF give the same text as those
            // with LF.
            size_t n = std::strlen(line);
            while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
            lm_copy_text(m->password_text, sizeof m->password_text, line);
        }
        std::fclose(f);
    }
}

void launcher_model_password_commit(LauncherModel* m, const char* text)
{
    if (!m) return;
    if (m->password_file_path && m->password_file_path[0]) {
        if (!text) return;
        uint8_t digits[12];
        int n = 0;
        // The text is checked in full before the file is opened, so a bad entry leaves the record
        // untouched. Blanks, line ends and hyphens are passed over, which lets the form shown by
        // launcher_model_password_reload be entered again. A thirteenth digit or one outside 1 to
        // 8 rejects the whole entry.
        for (const char* p = text; *p; ++p) {
            if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '-') continue;
            if (*p < '1' || *p > '8' || n >= 12) return;
            digits[n++] = static_cast<uint8_t>(*p - '0');
        }
        if (n != 12) return;
        // Opened for update first, because "w+b" would empty an existing file along with whatever
        // lies around the record; creating comes second.
        FILE* f = std::fopen(m->password_file_path, "r+b");
        if (!f) f = std::fopen(m->password_file_path, "w+b");
        if (!f) return;
        const long offset = m->password_offset < 0 ? 0 : m->password_offset;
        const long want_size = m->password_file_size > 0 ? m->password_file_size : 2048;
        // The file must at least reach the end of the record. With a size of 2048 and an offset of
        // 2040, 2062 bytes are needed.
        const long need = want_size > offset + 22 ? want_size : offset + 22;
        std::fseek(f, 0, SEEK_END);
        long have = std::ftell(f);
        // Fills up with zeros from the present end and leaves a file that is long enough alone. If
        // the length cannot be had, have is negative and nothing is added.
        for (; have >= 0 && have < need; ++have) std::fputc(0, f);
        uint8_t rec[22];
        std::memcpy(rec, "KVTPASS\0", 8);
        rec[8] = 1;
        std::memcpy(rec + 9, digits, 12);
        rec[21] = password_check(digits);
        // The padding has left the position at the end of the file, so it must be set again before
        // the record is written.
        std::fseek(f, offset, SEEK_SET);
        std::fwrite(rec, 1, sizeof rec, f);
        std::fclose(f);
        // Reads back after closing, when buffered data has gone out, so the text shown is what the
        // file really holds.
        launcher_model_password_reload(m);
        return;
    }
    if (m->password_text_path && m->password_text_path[0]) {
        if (FILE* f = std::fopen(m->password_text_path, "w")) {
            // Written as it stands, without the digit check of the record file. A null text leaves
            // a line break alone, which reads back as an empty password.
            std::fprintf(f, "%s\n", text ? text : "");
            std::fclose(f);
        }
        launcher_model_password_reload(m);
    }
}

}  // extern "C"
