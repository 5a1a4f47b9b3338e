// The overlay shard form: a captured overlay image translated into one shard unit (the
// generated functions between the fixed part's header and source) and its ".ranges" manifest.
#pragma once

#include <string>

#include "tools/recomp/recomp.h"

namespace recomp {

// Pieces the emitter asks for when Program::shard is set.
std::string shard_prelude(const Program& p);
std::string shard_epilogue(const Program& p);
// The resume switch's default: a pc the function does not know is reported as a bad entry.
std::string shard_unknown_resume(const Function& f);
// An alias body entered at pc 0 with an entry argument that is none of its entries.
std::string shard_unknown_alias_entry(const Function& f);

// The manifest text: provenance header, pair line, and per exported function its entry,
// the CRC-32 of its range bytes and the ranges (at most 16, contiguous translated words).
std::string shard_manifest(const Program& p, uint64_t pair_id);

// "psx_recomp shard ...": 0 on success, 1 on refused input, 2 on a usage error.
int shard_main(int argc, char** argv);

} // namespace recomp
