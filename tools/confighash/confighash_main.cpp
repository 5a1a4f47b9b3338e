// confighash GAME_TOML: prints the overlay code-generation hash as eight lower-case hex digits,
// the form the shard cache directory names use.
#include <cstdio>
#include <exception>

#include "config/codegen_hash.h"
#include "config/game_config.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: confighash GAME_TOML\n");
        return 2;
    }
    try {
        const PSXVarnokV4::GameConfig config = PSXVarnokV4::load_game_config(argv[1]);
        std::printf("%08x\n", static_cast<unsigned>(PSXVarnokV4::overlay_codegen_config_hash(config)));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "confighash: %s\n", e.what());
        return 1;
    }
}
