// Digest of the code-generation settings of a game TOML; names the overlay shard cache.
#pragma once

#include <cstdint>

#include "config/game_config.h"

namespace PSXVarnokV4 {

uint32_t overlay_codegen_config_hash(const GameConfig& config);

}  // namespace PSXVarnokV4
