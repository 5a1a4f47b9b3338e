// Archive install: archives made by Python's zipfile and by Info-ZIP zip install with files equal
// to their sources byte for byte; malicious and broken archives are refused with their message
// and leave nothing behind outside staging (and no staging folder either).
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <sstream>

#include "cdrom/checksum.h"
#include "mods/mod_packages.h"
#include "support/core_bus_bios.h"

using namespace PSXVarnokV4;
namespace fs = std::filesystem;

namespace {

// The id and version here decide the install path, installed/zpkg/1.0.0, which later checks spell
// out. Changing either means changing those too.
const char* kManifest = "format_version = 1\nid = \"zpkg\"\nversion = \"1.0.0\"\nname = \"Zip package\"\n[[target]]\ngame_id = \"game\"\n";

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders first, because opening a stream does not. The unnamed stream closes
// at the end of the statement, so the file is complete for the command or install that follows.
void write_file(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The package sources: the manifest, incompressible and repetitive data, an empty file and many small files.
void make_sources(const fs::path& src)
{
    // The fixed seed gives the same bytes on each run. Random data hardly shrinks under deflate,
    // while the text repeats every 37 lines and shrinks a lot, so both kinds of compressed stream
    // occur.
    std::mt19937 rng(99);
    std::string random(150000, '\0'), text;
    for (char& c : random) c = static_cast<char>(rng());
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i % 37) + " of the package text\n";
    write_file(src / "manifest.toml", kManifest);
    write_file(src / "data" / "random.bin", random);
    write_file(src / "data" / "text.txt", text);
    write_file(src / "empty.txt", "");
    // The sizes run from 0 to 299 bytes, so f0.txt is a second empty file, and the letter changes
    // from one file to the next, which makes mixed-up contents visible.
    for (int i = 0; i < 300; ++i) write_file(src / "many" / ("f" + std::to_string(i) + ".txt"), std::string(i, static_cast<char>('a' + i % 26)));
}

// Every regular file below root, by relative path.
std::map<std::string, std::string> tree(const fs::path& root)
{
    // Folders are not recorded, so an empty one makes no difference to a comparison.
    // generic_string gives forward slashes in the keys.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = slurp(e.path());
    return out;
}

// Returns the raw status from system(), which is 0 when the command ran and succeeded.
int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// The mode picks the archive's shape. "descriptor" hides seek and tell from zipfile, which then
// cannot go back to fill in local headers and writes data descriptors instead. "comment" adds
// 65535 bytes, the most the 16-bit length field can state. "backslash" adds a name with
// backslashes, which zipfile keeps on systems whose separator is a slash. Sorting the names keeps
// the entry order stable.
const char* kPythonZip = R"PY(
import os, sys, zipfile
src, out, mode = sys.argv[1], sys.argv[2], sys.argv[3]
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
f = open(out, 'wb')
target = Unseekable(f) if mode == 'descriptor' else f
method = zipfile.ZIP_STORED if mode == 'stored' else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(target, 'w', compression=method, compresslevel=None if mode != 'fast' else 1) as z:
    for dirpath, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            p = os.path.join(dirpath, name)
            z.write(p, os.path.relpath(p, src))
    if mode == 'comment':
        z.comment = bytes((i * 7) % 251 for i in range(65535))
    if mode == 'backslash':
        z.writestr('sub\\deep\\b.txt', b'backslash names')
f.close()
)PY";

// Gives each test its own folder with the sources and the Python script in place, and removes the
// whole folder afterwards, installed packages included.
class ModZip : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = core_bus_test::make_temp_dir("zip");
        make_sources(dir / "src");
        std::ofstream(dir / "mkzip.py") << kPythonZip;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Installs into a fresh mods root and returns the installed folder (empty on failure).
    fs::path install(const fs::path& archive, const std::string& root_name, std::string* error)
    {
        // Each caller passes a different root_name, because every archive holds the same id and
        // version and a second install into one root would be refused.
        ModPackageManager m(dir / root_name);
        std::string id, version;
        if (!m.install_archive(archive, &id, &version, error)) return {};
        EXPECT_EQ(id, "zpkg");
        EXPECT_EQ(version, "1.0.0");
        // The in-memory entry must already name the final folder, not the staging folder the files
        // passed through.
        EXPECT_EQ(m.packages.at("zpkg").at("1.0.0").directory, dir / root_name / "installed" / "zpkg" / "1.0.0");
        EXPECT_EQ(m.packages.at("zpkg").at("1.0.0").origin, ModPackageOrigin::installed);
        return dir / root_name / "installed" / "zpkg" / "1.0.0";
    }

    fs::path dir;
};

TEST_F(ModZip, PythonAndInfoZipArchivesInstallByteIdentical)
{
    const auto sources = tree(dir / "src");
    struct Made {
        std::string name;
        std::string cmd;
    };
    // Ends in a space so that each command only has to add the output path and the mode.
    const std::string py = "python3 '" + (dir / "mkzip.py").string() + "' '" + (dir / "src").string() + "' ";
    // The zip commands change into src first, so that names are relative to it and manifest.toml
    // lies at the archive root. -0 stores, -9 compresses hardest, -X leaves out extra file
    // attributes, and -z reads the comment from standard input.
    const std::vector<Made> archives = {
        {"py_stored", py + "'" + (dir / "py_stored.zip").string() + "' stored"},
        {"py_deflate", py + "'" + (dir / "py_deflate.zip").string() + "' deflate"},
        {"py_fast", py + "'" + (dir / "py_fast.zip").string() + "' fast"},
        {"py_comment", py + "'" + (dir / "py_comment.zip").string() + "' comment"},
        {"py_descriptor", py + "'" + (dir / "py_descriptor.zip").string() + "' descriptor"},
        {"zip_stored", "cd '" + (dir / "src").string() + "' && zip -q -r -X -0 '" + (dir / "zip_stored.zip").string() + "' ."},
        {"zip_deflate", "cd '" + (dir / "src").string() + "' && zip -q -r -X -9 '" + (dir / "zip_deflate.zip").string() + "' ."},
        {"zip_comment", "cd '" + (dir / "src").string() + "' && zip -q -r -X '" + (dir / "zip_comment.zip").string() + "' . && printf 'a comment\\n' | zip -q -z '" +
                            (dir / "zip_comment.zip").string() + "'"},
    };
    for (const Made& a : archives) {
        ASSERT_EQ(run(a.cmd), 0) << a.cmd;
        std::string error;
        const fs::path installed = install(dir / (a.name + ".zip"), "root_" + a.name, &error);
        ASSERT_FALSE(installed.empty()) << a.name << ": " << error;
        EXPECT_EQ(tree(installed), sources) << a.name;
        // The .staging folder itself may stay after a success, but nothing may be left in it.
        EXPECT_TRUE(fs::is_empty(dir / ("root_" + a.name) / ".staging")) << a.name;
    }
    // The 65535-byte comment sits between the end record and the end of the file.
    EXPECT_GT(fs::file_size(dir / "py_comment.zip"), fs::file_size(dir / "py_deflate.zip") + 65535 - 10);

    // Backslash names extract as if written with forward slashes.
    ASSERT_EQ(run(py + "'" + (dir / "bs.zip").string() + "' backslash"), 0);
    std::string error;
    const fs::path installed = install(dir / "bs.zip", "root_bs", &error);
    ASSERT_FALSE(installed.empty()) << error;
    EXPECT_EQ(slurp(installed / "sub" / "deep" / "b.txt"), "backslash names");
}

TEST_F(ModZip, SecondInstallOfTheSameVersionIsRefused)
{
    ASSERT_EQ(run("python3 '" + (dir / "mkzip.py").string() + "' '" + (dir / "src").string() + "' '" + (dir / "a.zip").string() + "' deflate"), 0);
    // The second archive holds the same package but is made by another tool, so its refusal rests
    // on the id and version in the manifest and not on the archive being the same file.
    ASSERT_EQ(run("cd '" + (dir / "src").string() + "' && zip -q -r -X '" + (dir / "b.zip").string() + "' ."), 0);
    ModPackageManager m(dir / "mods");
    std::string error;
    ASSERT_TRUE(m.install_archive(dir / "a.zip", nullptr, nullptr, &error)) << error;
    EXPECT_FALSE(m.install_archive(dir / "a.zip", nullptr, nullptr, &error));
    EXPECT_EQ(error, "package version is already installed");
    EXPECT_FALSE(m.install_archive(dir / "b.zip", nullptr, nullptr, &error));
    EXPECT_EQ(error, "package version is already installed");
    EXPECT_TRUE(fs::is_empty(dir / "mods" / ".staging"));

    // A staging folder left by an interrupted run is reported, never deleted.
    const uint32_t crc = crc32_compute(slurp(dir / "a.zip").data(), fs::file_size(dir / "a.zip"));
    const fs::path left = dir / "mods" / ".staging" / ("install-" + std::to_string(crc));
    fs::create_directories(left);
    // The same version is already installed here, yet the staging message is the one expected, so
    // the staging path has to be checked before the installed version.
    EXPECT_FALSE(m.install_archive(dir / "a.zip", nullptr, nullptr, &error));
    EXPECT_EQ(error, "install staging path already exists; remove " + left.string());
    EXPECT_TRUE(fs::exists(left));
}

// A small ZIP writer whose every field can be bent.
struct Entry {
    Entry(std::string n, std::string d, uint16_t m = 0) : name(std::move(n)), data(std::move(d)), method(m) {}
    std::string name;
    std::string data;
    uint16_t method;
    uint16_t flags = 0;
    // 64-bit fields leave room for -1 beside every 32-bit value, including 0xFFFFFFFF, which one
    // case writes as a size.
    int64_t crc = -1, csize = -1, usize = -1, lho = -1;  // -1: the true value
};

// Writes the low byte first, as ZIP requires, and drops bits above 16. put32 builds on it:
// 0x04034B50 becomes the bytes 50 4B 03 04.
void put16(std::string& s, uint32_t v) { s += static_cast<char>(v & 0xFF); s += static_cast<char>(v >> 8 & 0xFF); }
void put32(std::string& s, uint32_t v) { put16(s, v & 0xFFFF); put16(s, v >> 16); }

std::string deflate_raw(const std::string& data)
{
    z_stream z{};
    // Negative window bits ask for a raw deflate stream without the zlib header and checksum,
    // which is the form ZIP entries hold.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // With deflateBound bytes of output space, one deflate call with Z_FINISH is enough and no
    // loop is needed. The string is then cut to the length really written.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// With the defaults this gives a well-formed archive. count replaces the number of entries in the
// end record, and tail becomes the archive comment. The central directory is gathered in cd along
// the way, because it must follow all local entries.
std::string build_zip(std::vector<Entry> entries, int64_t count = -1, const std::string& tail = "")
{
    std::string out, cd;
    for (Entry& e : entries) {
        // Only method 8 compresses. Any other number, such as 12, gets the plain bytes, which is
        // enough where the method itself is to be refused.
        const std::string body = e.method == 8 ? deflate_raw(e.data) : e.data;
        const uint32_t crc = e.crc >= 0 ? static_cast<uint32_t>(e.crc) : crc32_compute(e.data.data(), e.data.size());
        const uint32_t csize = e.csize >= 0 ? static_cast<uint32_t>(e.csize) : static_cast<uint32_t>(body.size());
        const uint32_t usize = e.usize >= 0 ? static_cast<uint32_t>(e.usize) : static_cast<uint32_t>(e.data.size());
        // Taken before the local header is appended, so the size of out so far is the offset at
        // which this entry starts.
        const uint32_t lho = e.lho >= 0 ? static_cast<uint32_t>(e.lho) : static_cast<uint32_t>(out.size());
        // An entry with a bent offset gets no local header or data of its own; it exists only in
        // the central directory and points elsewhere. Bent sizes and checksums, in contrast, go
        // into both headers.
        if (e.lho < 0) {
            put32(out, 0x04034B50);
            put16(out, 20); put16(out, e.flags); put16(out, e.method); put16(out, 0); put16(out, 0);
            put32(out, crc); put32(out, csize); put32(out, usize);
            put16(out, static_cast<uint32_t>(e.name.size())); put16(out, 0);
            out += e.name + body;
        }
        put32(cd, 0x02014B50);
        put16(cd, 20); put16(cd, 20); put16(cd, e.flags); put16(cd, e.method); put16(cd, 0); put16(cd, 0);
        put32(cd, crc); put32(cd, csize); put32(cd, usize);
        put16(cd, static_cast<uint32_t>(e.name.size())); put16(cd, 0); put16(cd, 0); put16(cd, 0); put16(cd, 0);
        put32(cd, 0); put32(cd, lho);
        cd += e.name;
    }
    const uint32_t cd_offset = static_cast<uint32_t>(out.size());
    out += cd;
    put32(out, 0x06054B50);
    put16(out, 0); put16(out, 0);
    const uint32_t n = count >= 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(entries.size());
    // The count appears twice, for this disk and for the whole archive, and both get the same
    // value. A count of 3 with one real entry makes a reader run past the directory's end.
    put16(out, n); put16(out, n);
    put32(out, static_cast<uint32_t>(cd.size())); put32(out, cd_offset);
    // The field has 16 bits, so the length is capped while the whole tail is still appended.
    put16(out, static_cast<uint32_t>(std::min<size_t>(tail.size(), 65535)));
    return out + tail;
}

TEST_F(ModZip, MaliciousAndBrokenArchivesAreRefused)
{
    const Entry manifest{"manifest.toml", kManifest};
    const std::string text(5000, 'q');
    Entry bad_crc{"data.bin", "payload"};
    bad_crc.crc = 0x12345678;
    Entry huge{"huge.bin", "x"};
    // The stored data is 1 byte long, so the sizes disagree as well. The expected message is the
    // size limit, so that check has to come before the one for stored entries.
    huge.usize = 0xFFFFFFFF;
    Entry shared{"copy.bin", ""};
    shared.lho = 0;  // points at the manifest's local header and data
    Entry encrypted{"data.bin", "x"};
    encrypted.flags = 1;
    Entry method{"data.bin", "x"};
    method.method = 12;
    Entry inconsistent{"data.bin", "abc"};
    // A stored entry must have equal sizes; here 3 bytes are stored and 4 are claimed.
    inconsistent.usize = 4;
    Entry short_inflate{"data.bin", text, 8};
    // The stream inflates to 5000 bytes while the header claims 4999; the next entry claims 5001.
    // Inflating must end exactly at the stated size, so neither cutting off nor padding is
    // accepted.
    short_inflate.usize = static_cast<int64_t>(text.size()) - 1;
    Entry long_inflate{"data.bin", text, 8};
    long_inflate.usize = static_cast<int64_t>(text.size()) + 1;
    Entry past_archive{"data.bin", "x"};
    past_archive.lho = 0x7FFFFFF0;
    Entry into_cd{"data.bin", "abc"};
    // Both sizes are 40, so the check for stored entries passes. Only 3 bytes are real, and the
    // other 37 would come from the central directory, which is 113 bytes long here, so the claim
    // still ends inside the file.
    into_cd.csize = 40;
    into_cd.usize = 40;

    // One entry more than the accepted 4096.
    std::vector<Entry> many(4097, Entry{"m", ""});
    // The bounds follow from the format: an end record takes 22 bytes, so 21 cannot hold one, and
    // a comment has at most 65535 bytes, so a record with 65536 bytes behind it is out of reach.
    // Messages show names with backslashes already turned into slashes.
    const struct {
        const char* what;
        std::string archive;
        std::string message;
        const char* escape = nullptr;  // a path outside staging that must not appear
    } cases[] = {
        {"21 bytes", std::string(21, 'P'), "not a ZIP archive"},
        {"empty archive", build_zip({}), "archive root does not contain manifest.toml"},
        {"no end record", std::string(4000, 'x'), "ZIP end record is missing"},
        {"end record behind 65536 bytes", build_zip({manifest}) + std::string(65536, 'c'), "ZIP end record is missing"},
        {"parent path", build_zip({manifest, {"../x", "evil"}}), "unsafe ZIP path: ../x", "x"},
        {"absolute path", build_zip({manifest, {"/tmp/psx_zip_abs_evil", "evil"}}), "unsafe ZIP path: /tmp/psx_zip_abs_evil", "/tmp/psx_zip_abs_evil"},
        {"drive letter", build_zip({manifest, {"C:x", "evil"}}), "unsafe ZIP path: C:x"},
        {"climbing with backslashes", build_zip({manifest, {"a\\..\\..\\x", "evil"}}), "unsafe ZIP path: a/../../x", "x"},
        {"single dot", build_zip({manifest, {".", "evil"}}), "unsafe ZIP path: ."},
        {"bad CRC", build_zip({manifest, bad_crc}), "ZIP entry checksum failed: data.bin"},
        {"huge size claim", build_zip({manifest, huge}), "expanded archive exceeds the size limit"},
        {"overlapping entries", build_zip({manifest, shared}), "ZIP entries overlap: copy.bin"},
        {"more entries than the limit", build_zip(many, 4097), "ZIP central directory is invalid"},
        {"central directory past the end", build_zip({manifest}, 3), "ZIP entry record is invalid"},
        {"encrypted", build_zip({manifest, encrypted}), "encrypted ZIP entries are not supported"},
        {"method 12", build_zip({manifest, method}), "ZIP compression method is not supported"},
        {"stored size mismatch", build_zip({manifest, inconsistent}), "stored ZIP entry has inconsistent size"},
        {"inflates to one byte more", build_zip({manifest, short_inflate}), "cannot inflate ZIP entry: data.bin"},
        {"inflates to one byte less", build_zip({manifest, long_inflate}), "cannot inflate ZIP entry: data.bin"},
        {"local header past the archive", build_zip({manifest, past_archive}), "ZIP local entry is invalid"},
        {"data running into the central directory", build_zip({manifest, into_cd}), "ZIP entry data runs into the central directory: data.bin"},
        {"wrapped in a folder", build_zip({{"pkg/", ""}, {"pkg/manifest.toml", kManifest}}), "archive root does not contain manifest.toml"},
        {"manifest as a folder", build_zip({{"manifest.toml/", ""}}), "archive root does not contain manifest.toml"},
    };
    int i = 0;
    for (const auto& c : cases) {
        const fs::path archive = dir / ("bad" + std::to_string(i) + ".zip");
        const fs::path root = dir / ("root" + std::to_string(i++)) / "mods";
        write_file(archive, c.archive);
        ModPackageManager m(root);
        // The preset id shows that the output parameter is left alone when an install fails.
        std::string error, id = "untouched";
        EXPECT_FALSE(m.install_archive(archive, &id, nullptr, &error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_EQ(id, "untouched") << c.what;
        EXPECT_TRUE(m.packages.empty()) << c.what;
        EXPECT_FALSE(fs::exists(root / "installed")) << c.what;
        // An entry "../x" unpacked in a folder below .staging would land in .staging itself, so
        // this check also catches a file that climbed by one level.
        EXPECT_TRUE(!fs::exists(root / ".staging") || fs::is_empty(root / ".staging")) << c.what;
        if (c.escape) {
            const fs::path outside = c.escape[0] == '/' ? fs::path(c.escape) : root / ".staging" / ".." / ".." / c.escape;
            EXPECT_FALSE(fs::exists(outside)) << c.what;
        }
    }

    // The same end record is found through a 65535-byte comment, and an entry with a data
    // descriptor flag takes its sizes from the central directory.
    Entry described{"data.bin", "described"};
    // Bit 3 of the flags, value 8, announces a data descriptor.
    described.flags = 8;
    const fs::path ok = dir / "ok.zip";
    write_file(ok, build_zip({manifest, described}, -1, std::string(65535, 'c')));
    ModPackageManager m(dir / "okroot");
    std::string error;
    ASSERT_TRUE(m.install_archive(ok, nullptr, nullptr, &error)) << error;
    EXPECT_EQ(slurp(dir / "okroot" / "installed" / "zpkg" / "1.0.0" / "data.bin"), "described");

    // Exactly the entry limit is accepted.
    std::vector<Entry> limit = {manifest};
    // The manifest and the names e/1 to e/4095 make 4096 entries. No entry exists for the folder e
    // itself, so the installer has to create parent folders from the file names. Reading e/4095
    // back shows that the last entry was unpacked.
    for (int k = 1; k < 4096; ++k) limit.emplace_back("e/" + std::to_string(k), std::to_string(k));
    write_file(dir / "limit.zip", build_zip(limit));
    ModPackageManager l(dir / "lroot");
    ASSERT_TRUE(l.install_archive(dir / "limit.zip", nullptr, nullptr, &error)) << error;
    EXPECT_EQ(slurp(dir / "lroot" / "installed" / "zpkg" / "1.0.0" / "e" / "4095"), "4095");

    // A broken manifest fails with the reader's message and removes the staging folder.
    const fs::path broken = dir / "broken.zip";
    write_file(broken, build_zip({{"manifest.toml", "format_version = 9\n"}}));
    ModPackageManager b(dir / "broot");
    EXPECT_FALSE(b.install_archive(broken, nullptr, nullptr, &error));
    // The message also carries a path in front of the file name, so the text is searched for and
    // not compared whole.
    EXPECT_NE(error.find("manifest.toml: "), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(dir / "broot" / ".staging"));

    // A version whose prerelease holds a path separator cannot name a folder below "installed".
    const fs::path sneaky = dir / "sneaky.zip";
    // The version becomes the last part of installed/zpkg/<version>. Slashes and ".." inside it
    // would act as path steps, so it has to be refused before that path is used.
    write_file(sneaky, build_zip({{"manifest.toml", "format_version = 1\nid = \"zpkg\"\nversion = \"1.0.0-a/../../../escape\"\nname = \"Z\"\n[[target]]\ngame_id = \"g\"\n"}}));
    ModPackageManager s(dir / "sroot");
    EXPECT_FALSE(s.install_archive(sneaky, nullptr, nullptr, &error));
    EXPECT_EQ(error, "package version cannot name a folder");
    EXPECT_FALSE(fs::exists(dir / "escape"));
}

}  // namespace
