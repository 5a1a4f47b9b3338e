// Memory-card image store: the two in-memory images, their files, the formatted image and the
// launcher's summary. A card file is read only when it is a regular file of exactly 131072 bytes
// that can be opened for reading and writing; it is only ever replaced whole. A run that opens a
// card holds the lock file "<card>.lock" beside it until the cards are closed, so that a second
// program on the same card leaves it alone.
#include "devices/sio/memcard.h"
#include "devices/sio/sio_diag.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/file_lock.h"
#include "platform/file_sync.h"
#include "state/state.h"
#include "platform/path_text.h"

namespace {

namespace fs = std::filesystem;

struct MemcardSlot {
    uint8_t image[MEMCARD_BYTES];
    char path[MEMCARD_PATH_MAX];
    int32_t present;
    int32_t dirty;
    int32_t write_failed_said;  // the failed write-back was reported
    int32_t write_error;        // errno of the last failed write-back
    int32_t refused;            // the file exists but is no card: never written
};

MemcardSlot cards[2];
// The lock on each slot's card, held from its opening until the card is closed or moved.
PsxFileLock locks[2];
// Held by everything that changes an image, its path or its written state, so that the forced
// end can write the cards back from its own thread while the main thread runs.
// Never destroyed: the forced end may hold it while the main thread runs the exit handlers.
std::recursive_timed_mutex& s_cards_lock = *new std::recursive_timed_mutex;
using CardsGuard = std::lock_guard<std::recursive_timed_mutex>;

bool slot_ok(int slot) { return slot == 0 || slot == 1; }

void say(int slot, const char* path, const char* why) {
    std::fprintf(stderr, "psxvarnok: memory card %d (%s): %s; the card stays absent\n", slot + 1, path, why);
}

// Copies path into the slot; false (with the message) when it does not fit.
bool set_path(int slot, const char* path) {
    const std::size_t n = std::strlen(path);
    if (n >= MEMCARD_PATH_MAX) {
        std::fprintf(stderr, "psxvarnok: memory card %d: path longer than %u characters refused\n", slot + 1,
                     MEMCARD_PATH_MAX - 1);
        cards[slot].path[0] = 0;
        psx_file_lock_release(&locks[slot]);
        return false;
    }
    std::memcpy(cards[slot].path, path, n + 1);
    cards[slot].refused = 0;
    return true;
}

bool default_path(int slot, const char* dir, char* out, std::size_t cap) {
    const int n = std::snprintf(out, cap, "%s/card%d.mcd", dir, slot + 1);
    return n >= 0 && static_cast<std::size_t>(n) < cap;
}

// Why the file at path cannot serve as a card (null when it can); missing is told apart.
const char* unusable(const char* path, bool* missing, char* why, std::size_t cap) {
    *missing = false;
    std::error_code ec;
    const fs::file_status st = fs::status(psx_path(path), ec);
    if (st.type() == fs::file_type::not_found) {
        *missing = true;
        return "missing";
    }
    if (ec) {
        std::snprintf(why, cap, "cannot be examined: %s", ec.message().c_str());
        return why;
    }
    if (st.type() == fs::file_type::directory) return "is a folder, not a card file";
    if (st.type() != fs::file_type::regular) return "is not a regular file";
    const std::uintmax_t size = fs::file_size(psx_path(path), ec);
    if (ec) {
        std::snprintf(why, cap, "cannot be examined: %s", ec.message().c_str());
        return why;
    }
    if (size != MEMCARD_BYTES) {
        std::snprintf(why, cap, "is %ju bytes long, not %u; it is left as it is", size, MEMCARD_BYTES);
        return why;
    }
    return nullptr;
}

// Reads a card file into image; false with the reason when it cannot.
bool read_card_file(const char* path, uint8_t* image, bool* missing, char* why, std::size_t cap) {
    const char* bad = unusable(path, missing, why, cap);
    if (bad) {
        if (bad != why) std::snprintf(why, cap, "%s", bad);
        return false;
    }
    // Opened for update so that a file the user may not change is not taken over either.
    std::FILE* f = std::fopen(path, "r+be");
    if (!f) {
        std::snprintf(why, cap, "cannot be opened for reading and writing: %s", std::strerror(errno));
        return false;
    }
    const bool ok = std::fread(image, 1, MEMCARD_BYTES, f) == MEMCARD_BYTES;
    const int err = errno;
    std::fclose(f);
    if (!ok) std::snprintf(why, cap, "cannot be read: %s", std::strerror(err));
    return ok;
}

// Where a chain of links ending at path leads (path itself when it is no link). A link whose
// target does not exist yet gives that target, so that a new card is made there. False (with
// the reason) for a loop of links or a target whose folder does not exist.
bool follow_links(const char* path, fs::path& out, char* why, std::size_t cap) {
    std::error_code ec;
    fs::path p = psx_path(path);
    for (int hops = 0; hops < 40; ++hops) {
        if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) {
            const fs::path full = fs::weakly_canonical(p, ec);
            out = ec ? p : full;
            const fs::path folder = out.parent_path();
            if (!folder.empty() && !fs::is_directory(folder, ec)) {
                std::snprintf(why, cap, "is a link to %s, whose folder does not exist", psx_path_text(out).c_str());
                return false;
            }
            return true;
        }
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) {
            std::snprintf(why, cap, "is a link that cannot be read: %s", ec.message().c_str());
            return false;
        }
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    std::snprintf(why, cap, "cannot be examined: it is a loop of links");
    return false;
}

// Holds the lock of the slot's current card: false (the slot then stays absent, never written)
// when another program or the other slot has that card. A folder where no lock file can be made
// or a file system without locks leaves the card unlocked, as it would be without this.
bool lock_slot(int slot) {
    MemcardSlot& c = cards[slot];
    char name[MEMCARD_PATH_MAX + 8];
    std::snprintf(name, sizeof name, "%s.lock", c.path);
    if (locks[slot].handle >= 0 && std::strcmp(locks[slot].path, name) == 0) return true;
    psx_file_lock_release(&locks[slot]);
    if (psx_file_lock_take(&locks[slot], name) != PSX_FILE_LOCK_HELD) return true;
    const int other = 1 - slot;
    char why[MEMCARD_PATH_MAX + 96];
    // The same lock file however it is spelled (dir/./card.mcd beside dir/card.mcd).
    std::error_code ec;
    if (locks[other].handle >= 0 && fs::equivalent(psx_path(locks[other].path), psx_path(name), ec))
        std::snprintf(why, sizeof why, "is the card file of memory card %d too", other + 1);
    else
        std::snprintf(why, sizeof why, "is in use by another running program (it holds %s)",
                      psx_path_text(psx_path(name).filename()).c_str());
    c.present = 0;
    c.refused = 1;
    say(slot, c.path, why);
    return false;
}

// Brings one slot up from its path: the file's image, or a new formatted card for a missing file.
void open_slot(int slot) {
    MemcardSlot& c = cards[slot];
    c.present = 0;
    c.dirty = 0;
    c.write_failed_said = 0;
    c.refused = 0;
    char why[600];
    // A card reached through a link is written where the link points, keeping the link (also
    // when the link's target is still to be made).
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(psx_path(c.path), ec))) {
        fs::path target;
        if (!follow_links(c.path, target, why, sizeof why)) {
            psx_file_lock_release(&locks[slot]);
            c.refused = 1;
            say(slot, c.path, why);
            return;
        }
        if (!set_path(slot, psx_path_text(target).c_str())) return;
    }
    if (!lock_slot(slot)) return;
    // What a write killed midway left beside the card.
    psx_remove_stale_temporary(c.path);
    bool missing = false;
    if (read_card_file(c.path, c.image, &missing, why, sizeof why)) {
        c.present = 1;
        return;
    }
    if (!missing) {
        c.refused = 1;
        say(slot, c.path, why);
        return;
    }
    memcard_format(c.image);
    if (psx_file_replace_atomic(c.path, c.image, MEMCARD_BYTES)) {
        c.present = 1;
        return;
    }
    std::snprintf(why, sizeof why, "a new card file cannot be created: %s", std::strerror(errno));
    say(slot, c.path, why);
}

}  // namespace

extern "C" {

void memcard_ensure_dir(const char* dir) { ensure_dir(dir); }

void memcard_format(uint8_t* image) {
    if (!image) return;
    std::memset(image, 0, MEMCARD_BYTES);
    auto frame = [image](uint32_t f) { return image + f * MEMCARD_FRAME_BYTES; };
    auto seal = [](uint8_t* fr) {
        uint8_t x = 0;
        for (uint32_t i = 0; i < 127; ++i) x ^= fr[i];
        fr[127] = x;
    };
    frame(0)[0] = 'M';
    frame(0)[1] = 'C';
    seal(frame(0));
    for (uint32_t f = 1; f <= 15; ++f) {
        frame(f)[0] = 0xA0;
        frame(f)[8] = frame(f)[9] = 0xFF;
        seal(frame(f));
    }
    for (uint32_t f = 16; f <= 35; ++f) {
        std::memset(frame(f), 0xFF, 4);
        frame(f)[8] = frame(f)[9] = 0xFF;
        seal(frame(f));
    }
    std::memcpy(frame(63), frame(0), MEMCARD_FRAME_BYTES);
    std::memset(frame(64), 0xFF, (MEMCARD_FRAMES - 64) * MEMCARD_FRAME_BYTES);
}

void memcard_init_slots(const char* card_dir, const MemcardSlotPaths* paths) {
    CardsGuard g(s_cards_lock);
    for (PsxFileLock& l : locks) psx_file_lock_release(&l);
    std::memset(cards, 0, sizeof cards);
    if (card_dir && *card_dir) memcard_ensure_dir(card_dir);
    for (int slot = 0; slot < 2; ++slot) {
        const char* configured = paths ? (slot == 0 ? paths->card1_path : paths->card2_path) : nullptr;
        const int enabled = paths ? (slot == 0 ? paths->card1_enabled : paths->card2_enabled) : 1;
        if (!enabled) continue;
        char def[MEMCARD_PATH_MAX + 32];
        const char* path = nullptr;
        if (configured && *configured) {
            path = configured;
        } else if (card_dir && *card_dir) {
            if (!default_path(slot, card_dir, def, sizeof def) || std::strlen(def) >= MEMCARD_PATH_MAX) {
                std::fprintf(stderr, "psxvarnok: memory card %d: the card folder's path is too long; the card stays absent\n",
                             slot + 1);
                continue;
            }
            path = def;
        }
        if (!path || !set_path(slot, path)) continue;
        open_slot(slot);
    }
}

void memcard_init(const char* card_dir) { memcard_init_slots(card_dir, nullptr); }

int memcard_is_present(int slot) { return slot_ok(slot) ? cards[slot].present : 0; }

int memcard_read_sector(int slot, uint32_t frame, uint8_t* out128) {
    if (!slot_ok(slot) || frame >= MEMCARD_FRAMES || !cards[slot].present || !out128) return -1;
    std::memcpy(out128, cards[slot].image + frame * MEMCARD_FRAME_BYTES, MEMCARD_FRAME_BYTES);
    return 0;
}

int memcard_write_sector(int slot, uint32_t frame, const uint8_t* in128) {
    CardsGuard g(s_cards_lock);
    if (!slot_ok(slot) || frame >= MEMCARD_FRAMES || !cards[slot].present || !in128) return -1;
    std::memcpy(cards[slot].image + frame * MEMCARD_FRAME_BYTES, in128, MEMCARD_FRAME_BYTES);
    cards[slot].dirty = 1;
    return 0;
}

int memcard_flush(int slot) {
    if (!slot_ok(slot)) return 0;
    CardsGuard g(s_cards_lock);
    MemcardSlot& c = cards[slot];
    if (c.refused) return -1;
    if (!c.dirty || !c.path[0]) return 0;
    if (!psx_file_replace_atomic(c.path, c.image, MEMCARD_BYTES)) {
        c.write_error = errno;
        if (!c.write_failed_said) {
            std::fprintf(stderr, "psxvarnok: memory card %d (%s) cannot be written: %s; kept in memory, tried again later\n",
                         slot + 1, c.path, std::strerror(c.write_error));
            c.write_failed_said = 1;
        }
        return -1;
    }
    c.dirty = 0;
    c.write_failed_said = 0;
    return 0;
}

void memcard_flush_all(void) {
    memcard_flush(0);
    memcard_flush(1);
}

// After the last write-back: each card whose changes never reached its file says so.
static void say_unwritten_at_exit() {
    for (int slot = 0; slot < 2; ++slot) {
        const MemcardSlot& c = cards[slot];
        if (c.dirty && c.present && !c.refused && c.path[0])
            std::fprintf(stderr,
                         "psxvarnok: memory card %d (%s): this run's saves are not in this file: it could not be "
                         "written (%s)\n",
                         slot + 1, c.path, std::strerror(c.write_error));
    }
}

void memcard_close_all(void) {
    CardsGuard g(s_cards_lock);
    memcard_flush_all();
    say_unwritten_at_exit();
    for (int slot = 0; slot < 2; ++slot) {
        psx_file_lock_release(&locks[slot]);
        cards[slot].present = 0;
        cards[slot].dirty = 0;
        cards[slot].refused = 1;
    }
}

int memcard_flush_for_exit(uint32_t wait_ms) {
    if (!s_cards_lock.try_lock_for(std::chrono::milliseconds(wait_ms))) return -1;
    // Never unlocked: the process ends right after, and no write-back may start before that.
    int result = 0;
    for (int slot = 0; slot < 2; ++slot)
        if (memcard_flush(slot) != 0 && cards[slot].dirty) result = -1;
    say_unwritten_at_exit();
    return result;
}

int memcard_summary_path(const char* path, MemcardSummary* out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    out->total_blocks = 15;
    if (!path || !*path) return 0;
    std::error_code ec;
    const fs::file_status st = fs::status(psx_path(path), ec);
    if (ec || !fs::exists(st)) return 0;
    out->exists = 1;
    const auto t = fs::last_write_time(psx_path(path), ec);
    if (!ec) {
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(t).time_since_epoch());
        out->mtime = secs.count() > 0 ? static_cast<uint64_t>(secs.count()) : 0;
    }
    if (!fs::is_regular_file(st)) return 0;
    std::FILE* f = std::fopen(path, "rbe");
    if (!f) return 0;
    static uint8_t image[MEMCARD_BYTES + 1];
    const std::size_t got = std::fread(image, 1, sizeof image, f);
    std::fclose(f);
    out->bytes_read = got > MEMCARD_BYTES ? MEMCARD_BYTES : got;
    // A file of another length is not a card, whatever it starts with.
    out->valid = got == MEMCARD_BYTES && image[0] == 'M' && image[1] == 'C';
    if (!out->valid) return 0;
    for (uint32_t b = 0; b < 15; ++b) {
        out->used[b] = (image[(b + 1) * MEMCARD_FRAME_BYTES] & 0xF0) == 0x50;
        out->used_blocks += out->used[b];
    }
    return 0;
}

int memcard_debug_info(int slot, const char** path, uint8_t first_two_bytes[2], int* present, int* dirty) {
    if (!slot_ok(slot)) return -1;
    if (path) *path = cards[slot].path;
    if (first_two_bytes) std::memcpy(first_two_bytes, cards[slot].image, 2);
    if (present) *present = cards[slot].present;
    if (dirty) *dirty = cards[slot].dirty;
    return 0;
}

uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t len, uint8_t* dst) {
    if (!slot_ok(slot) || !cards[slot].present || offset > 0x1FFFF || !len || !dst) return 0;
    const uint32_t n = len < MEMCARD_BYTES - offset ? len : MEMCARD_BYTES - offset;
    std::memcpy(dst, cards[slot].image + offset, n);
    return n;
}

int memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    static uint8_t image[MEMCARD_BYTES];
    memcard_format(image);
    return psx_file_replace_atomic(path, image, MEMCARD_BYTES) ? 0 : -1;
}

int memcard_export_raw(int slot, uint8_t* dst) {
    if (!slot_ok(slot) || !cards[slot].present || !dst) return -1;
    std::memcpy(dst, cards[slot].image, MEMCARD_BYTES);
    return 0;
}

int memcard_import_raw(int slot, const uint8_t* src) {
    CardsGuard g(s_cards_lock);
    if (!slot_ok(slot) || !src || !cards[slot].path[0] || cards[slot].refused) return -1;
    std::memcpy(cards[slot].image, src, MEMCARD_BYTES);
    cards[slot].present = 1;
    cards[slot].dirty = 1;
    return memcard_flush(slot);
}

int memcard_rebind_dir(const char* dir) {
    if (!dir || !*dir) return -1;
    CardsGuard g(s_cards_lock);
    memcard_ensure_dir(dir);
    int result = 0;
    for (int slot = 0; slot < 2; ++slot) {
        MemcardSlot& c = cards[slot];
        if (!c.present && !c.path[0]) continue;
        char p[MEMCARD_PATH_MAX + 32];
        if (!default_path(slot, dir, p, sizeof p) || !set_path(slot, p)) {
            c.present = 0;
            result = -1;
            continue;
        }
        if (!c.present) {
            psx_file_lock_release(&locks[slot]);
            continue;
        }
        if (!lock_slot(slot)) {
            result = -1;
            continue;
        }
        // A file there that is no card is never written over.
        char why[600];
        bool missing = false;
        const char* bad = unusable(c.path, &missing, why, sizeof why);
        if (bad && !missing) {
            c.present = 0;
            c.refused = 1;
            say(slot, c.path, bad);
            result = -1;
            continue;
        }
        c.dirty = 1;
        if (memcard_flush(slot) != 0) result = -1;
    }
    return result;
}

int memcard_rebind_paths(const char* path1, const char* path2) {
    CardsGuard g(s_cards_lock);
    int result = 0;
    const char* p[2] = {path1, path2};
    for (int slot = 0; slot < 2; ++slot) {
        if (!p[slot] || !*p[slot]) continue;
        if (!set_path(slot, p[slot])) {
            cards[slot].present = 0;
            result = -1;
            continue;
        }
        open_slot(slot);
    }
    return result;
}

int memcard_rebind_path(int slot, const char* path) {
    if (!slot_ok(slot)) return -1;
    CardsGuard g(s_cards_lock);
    if (!path || !*path) {
        psx_file_lock_release(&locks[slot]);
        cards[slot].path[0] = 0;
        cards[slot].present = 0;
        return 0;
    }
    if (!set_path(slot, path)) {
        cards[slot].present = 0;
        return -1;
    }
    const fs::path parent = psx_path(path).parent_path();
    if (!parent.empty()) memcard_ensure_dir(psx_path_text(parent).c_str());
    // The new path's file is judged as at start-up: a card is read, a missing file becomes a new
    // card, and a file that is no card leaves the slot absent and is never written.
    open_slot(slot);
    return 0;
}

void memcard_reload_bound(void) {
    CardsGuard g(s_cards_lock);
    for (int slot = 0; slot < 2; ++slot) {
        MemcardSlot& c = cards[slot];
        c.dirty = 0;
        c.present = 0;
        if (!c.path[0] || !lock_slot(slot)) continue;
        char why[600];
        bool missing = false;
        if (read_card_file(c.path, c.image, &missing, why, sizeof why)) {
            c.present = 1;
            c.refused = 0;
        } else {
            c.refused = !missing;
            say(slot, c.path, why);
        }
    }
}

}  // extern "C"
