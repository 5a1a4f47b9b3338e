// Finding a BIOS file under an accepted spelling of its model name.
#pragma once

#include <filesystem>
#include <string>

namespace PSXVarnokV4 {

// File stem after its last "-", upper-cased: "psx-scph1001.rom" -> "SCPH1001".
std::string bios_model_token(const std::filesystem::path& path);

// Extension ".bin"/".rom" (any case) and the same model token; false for an empty token.
bool bios_name_matches(const std::filesystem::path& path, const std::string& token);

// path itself when it names an existing file; else the first file in its folder, then in
// the "bios" folder beside it, whose name matches path's model token; else path unchanged.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

}  // namespace PSXVarnokV4
