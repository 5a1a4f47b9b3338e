// Manifest numbers near the ends of the 64-bit range: a typed MIPS field's alignment test on a
// patch address at the largest integer is refused with its message, without signed overflow
// (the sanitizer build aborts on one).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "mods/mod_packages.h"
#include "support/test_files.h"

using namespace PSXVarnokV4;
namespace fs = std::filesystem;

TEST(ModManifestOverflow, TypedFieldAlignmentAtTheLargestAddress)
{
    const fs::path dir = test_files::fresh_temp_dir("manifest_overflow_", "typed");
    // LUI r8, 0x0000 then ORI r8, r8, 0x0000, little-endian.
    const std::string pair = "0000083c00000835";
    for (const char* offset : {"1", "9223372036854775807"}) {
        SCOPED_TRACE(offset);
        std::ofstream(dir / "manifest.toml")
            << "format_version = 6\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"g\"\n"
               "[[feature]]\nid = \"f\"\nname = \"F\"\n"
               "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 255\ndefault = 0\n"
               "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 9223372036854775807\nexpected = \""
            << pair << "\"\nfields = [{ offset = " << offset << ", option = \"n\", encoding = \"mips_lui_ori_u32\" }]\n";
        ModPackage p;
        std::string error;
        EXPECT_FALSE(ModPackageManager::read_manifest(dir / "manifest.toml", p, &error));
        EXPECT_NE(error.find("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard"), std::string::npos)
            << error;
    }
    fs::remove_all(dir);
}
