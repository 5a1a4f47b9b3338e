// The C face of the disc image reader for the CD-ROM controller; sectors pass through the mod
// runtime's disc patch hook on their way out.
#include "cdrom/iso_api.h"

#include <new>

#include "cdrom/iso_reader.h"
#include "mods/mod_disc.h"

namespace {
// The cast is unchecked: a handle must come from iso_open and must not have been closed.
PS1::ISOReader* as_reader(void* r) { return static_cast<PS1::ISOReader*>(r); }
}  // namespace

extern "C" {

// Returns an open reader or null. A reader that fails to open is deleted here, so the caller has
// nothing to close after a null result.
void* iso_open(const char* path) {
    if (!path) return nullptr;
    auto* r = new (std::nothrow) PS1::ISOReader();
    if (!r) return nullptr;
    if (!r->Open(path)) {
        delete r;
        return nullptr;
    }
    return r;
}

// A null handle is accepted, since deleting null does nothing.
void iso_close(void* reader) { delete as_reader(reader); }

int iso_read_sector(void* reader, int lba, void* buffer, int length) {
    (void)length;
    // A negative lba becomes a huge unsigned number, which lies in no segment of a cue or bin
    // image, so the read fails.
    if (!reader || !as_reader(reader)->ReadSector(static_cast<uint32_t>(lba), buffer)) return 0;
    // The hook runs after a successful read; its second argument is 0 for user data and 1 for a
    // raw sector.
    mod_runtime_patch_disc_sector(static_cast<uint32_t>(lba), 0, buffer, 2048);
    return 1;
}

int iso_read_raw_sector(void* reader, int lba, void* buffer, int length) {
    if (!reader || length < 2352) return 0;
    if (!as_reader(reader)->ReadRawSector(static_cast<uint32_t>(lba), buffer)) return 0;
    mod_runtime_patch_disc_sector(static_cast<uint32_t>(lba), 1, buffer, 2352);
    return 1;
}

int iso_read_subq(void* reader, int lba, void* buffer, int length, int* out) {
    // On failure *out is left untouched.
    if (!reader || !buffer || !out || length < 12) return 0;
    bool valid = false;
    if (!as_reader(reader)->ReadSubChannelQ(static_cast<uint32_t>(lba), buffer, &valid)) return 0;
    *out = valid ? 1 : 0;
    return 1;
}

int iso_sector_count(void* reader) { return reader ? static_cast<int>(as_reader(reader)->GetSectorCount()) : 0; }
// A null handle reports one track, though zero sectors.
int iso_track_count(void* reader) { return reader ? as_reader(reader)->TrackCount() : 1; }
int iso_track_start_lba(void* reader, int number) {
    return reader ? static_cast<int>(as_reader(reader)->TrackStartLBA(number)) : 0;
}
int iso_track_pregap_lba(void* reader, int number) {
    return reader ? static_cast<int>(as_reader(reader)->TrackPregapLBA(number)) : 0;
}
int iso_track_is_audio(void* reader, int number) { return reader && as_reader(reader)->TrackIsAudio(number) ? 1 : 0; }

}  // extern "C"
