// Every sector the drive reads passes here: the committed plan's guarded disc writes, then its
// overlay payloads, in the read's own space and, for a Mode 2 Form 1 raw read, in its user data.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mods/runtime/mod_runtime_api.h"
#include "mods/runtime/runtime_state.h"

namespace PSXVarnokV4 {

namespace {

// Null means that nothing is listed for this sector. The pointer leads into the index and lasts
// only until the indexes are cleared or rebuilt.
const std::vector<uint64_t>* find_list(const ModSectorIndex& index, uint32_t lba)
{
    if (index.empty()) return nullptr;
    const auto it = index.find(lba);
    return it == index.end() ? nullptr : &it->second;
}

// One pass over one space; false when a guard failed (disc patching is then off).
bool patch_pass(RuntimeMods& s, uint32_t lba, bool raw, uint8_t* buf, uint32_t size)
{
    const std::vector<uint64_t>* writes = find_list(raw ? s.raw_write_index : s.user_write_index, lba);
    const std::vector<uint64_t>* overlays = find_list(raw ? s.raw_overlay_index : s.user_overlay_index, lba);
    if (!writes && !overlays) return true;
    const ModPatchTarget target = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
    // Widened to 64 bits before multiplying, as a large sector number times 2352 would overflow
    // 32. User sector 2 covers bytes 4096 up to, but not including, 6144.
    const uint64_t start = static_cast<uint64_t>(lba) * size;
    const uint64_t end = start + size;
    const ModResolution& plan = s.active;
    if (writes) {
        // All guards are compared before the first byte is written, so a failed guard leaves this
        // pass's buffer untouched. Both loops use the same filter, so no write is applied without
        // its guard having been checked.
        for (uint64_t i : *writes) {
            const ModResolution::Write& w = plan.writes[i];
            if (w.target != target || w.address < start || w.address + w.guard.size() > end) continue;
            if (std::memcmp(buf + (w.address - start), w.guard.data(), w.guard.size()) != 0) {
                std::fprintf(stderr,
                             "psxvarnok: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc overlay "
                             "disabled)\n",
                             plan.fingerprint.c_str(), lba, static_cast<size_t>(w.address - start));
                // Stays set for the sectors that follow, so patching stops for the whole disc and
                // not just here.
                s.disc_rejected = true;
                return false;
            }
        }
        for (uint64_t i : *writes) {
            const ModResolution::Write& w = plan.writes[i];
            if (w.target != target || w.address < start || w.address + w.guard.size() > end) continue;
            uint8_t* at = buf + (w.address - start);
            // With fields, only their pieces are written and the guarded bytes between them stay
            // as read; without fields, bytes is written whole.
            if (w.fields.empty()) {
                if (!w.bytes.empty()) std::memcpy(at, w.bytes.data(), w.bytes.size());
            } else {
                for (const ModResolution::Write::Field& f : w.fields)
                    if (!f.bytes.empty()) std::memcpy(at + f.offset, f.bytes.data(), f.bytes.size());
            }
        }
    }
    // Overlays come after the writes and win where both touch a byte.
    if (overlays) {
        for (uint64_t j : *overlays) {
            const ModResolution::Overlay& o = plan.overlays[j];
            // Copies the part shared by payload and sector. For 100 bytes at user offset 2000,
            // sector 1 has p = 2048 and e = 2100, so 52 bytes from payload position 48 go to the
            // buffer's start.
            const uint64_t p = std::max(start, o.offset);
            const uint64_t e = std::min<uint64_t>(o.offset + o.payload.size(), end);
            if (e > p) std::memcpy(buf + (p - start), o.payload.data() + (p - o.offset), e - p);
        }
    }
    return true;
}

}  // namespace

}  // namespace PSXVarnokV4

extern "C" void mod_runtime_patch_disc_sector(uint32_t lba, int raw, void* buffer, uint32_t length)
{
    using namespace PSXVarnokV4;
    RuntimeMods& s = state();
    if (!s.initialized || !s.disc_patches_enabled || length == 0 || !buffer || s.disc_rejected) return;
    uint8_t* buf = static_cast<uint8_t*>(buffer);
    // A user-data read holds no header bytes, so only entries in user space are applied to it.
    if (!raw) {
        patch_pass(s, lba, false, buf, length);
        return;
    }
    // The length is tested first so that bytes 15 and 18 exist. They hold the mode and the
    // submode, whose bit 0x20 marks Form 2.
    const bool form1 = length >= 24 + 2048 && buf[15] == 2 && (buf[18] & 0x20) == 0;
    if (!form1) {
        patch_pass(s, lba, true, buf, length);
        return;
    }
    // The user-data pass may still fail its guards: keep the sector as read until both passed.
    const bool user_listed = s.user_write_index.count(lba) != 0;
    uint8_t saved[2352];
    const uint32_t keep = std::min<uint32_t>(length, sizeof saved);
    // Only a listed write has a guard that can fail, so a sector with user overlays alone needs no
    // copy.
    if (user_listed) std::memcpy(saved, buf, keep);
    if (!patch_pass(s, lba, true, buf, length)) return;
    // The second pass sees the raw pass's result, so its guards compare against bytes already
    // patched. If one fails, the raw changes are undone too.
    if (!patch_pass(s, lba, false, buf + 24, 2048) && user_listed) std::memcpy(buf, saved, keep);
}
