// Finding a BIOS file under an accepted spelling of its model name.
#pragma once

#include <filesystem>
#include <cstdint>
#include <string>

#include "psx_build_inputs.h"

namespace PSXVarnokV4 {

// File stem after its last "-", upper-cased: "psx-scph1001.rom" -> "SCPH1001".
std::string bios_model_token(const std::filesystem::path& path);

// Extension ".bin"/".rom" (any case) and the same model token; false for an empty token.
bool bios_name_matches(const std::filesystem::path& path, const std::string& token);

// path itself when it names an existing file; else the first file in its folder, then in
// the "bios" folder beside it, whose name matches path's model token; else path unchanged.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

// The sidecar files ("bios.cfg", "disc.cfg") beside the executable: one path, first line only.
std::filesystem::path sidecar_cfg_path(const char* argv0, const std::string& name);
std::string read_cached_path(const char* argv0, const std::string& name);
void write_cached_path(const char* argv0, const std::string& name, const std::string& path);

// The search that turns a typed BIOS path into an existing file (or returns it unchanged).
std::filesystem::path resolve_bios_path(const std::string& name, const char* argv0);

}  // namespace PSXVarnokV4

#include "core/exec/dispatch.h"

namespace PSXVarnokV4 {

// CRC-32 of the validated retail dump (SCPH1001) the launcher check and the retail search name;
// a setting of the build (PSX_VALIDATED_BIOS_CRC).
inline constexpr uint32_t kValidatedRetailBiosCrc = PSX_VALIDATED_BIOS_CRC;

// The registry image whose ROM length and CRC-32 the file has; nullptr when none. out_length
// receives the length once the file opened, out_crc the CRC-32 once all of it was read. A FIFO,
// a socket or a character device is not read: out_kind (when given) then names its kind.
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& path, uint32_t* out_crc,
                                            int64_t* out_length, const char** out_kind = nullptr);
// The retail images this build accepts, for messages.
std::string bios_accepted_images();
// Identifies and activates the file's image, or explains the mismatch ("BIOS Mismatch").
bool validate_bios_for_launch(const std::string& path);

}  // namespace PSXVarnokV4

struct VarnokLauncherCBiosVerify;

namespace PSXVarnokV4 {

// The launcher's BIOS check of a picked file: 0 only without a record, else 1 with the verdict
// and its message in out.
int ae_bios_verify(const char* path, VarnokLauncherCBiosVerify* out);

}  // namespace PSXVarnokV4
