// ISO9660 listings and file reads, checked against isoinfo (genisoimage) and hand-built images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "cdrom/iso_reader.h"
#include "support/disc_builder.h"

using namespace disc_test;

namespace {

using Entry = std::tuple<std::string, uint32_t, uint32_t, bool>;  // name, lba, size, directory

// isoinfo -l: "Directory listing of /DIR/" headers, then one line per record.
std::map<std::string, std::set<Entry>> isoinfo_listing(const fs::path& iso) {
    // The listing from isoinfo serves as an independent reference for the reader. Keys are
    // directory paths as isoinfo prints them, with a slash at both ends, such as "/DATA/".
    std::map<std::string, std::set<Entry>> out;
    std::istringstream in(command_output("isoinfo -l -i " + shell_quote(iso.string())));
    std::regex dir_re("^Directory listing of (.*)$");
    // The groups are the type letter, the size, the extent's first sector and the name.
    std::regex rec_re(R"(^([d-])\S*\s+\d+\s+\d+\s+\d+\s+(\d+)\s+.*\[\s*(\d+)\s+\d+\]\s+(.*?)\s*$)");
    std::string line, dir;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, dir_re)) {
            dir = m[1];
            // Indexing creates the set, so a directory without entries still gets a key.
            out[dir];
        } else if (std::regex_match(line, m, rec_re)) {
            std::string name = m[4];
            if (name == "." || name == "..") continue;
            // The version suffix is cut to match the reader's names. Without a semicolon, find
            // returns npos and the whole name stays.
            name = name.substr(0, name.find(';'));
            out[dir].insert({name, static_cast<uint32_t>(std::stoul(m[3])), static_cast<uint32_t>(std::stoul(m[2])), m[1] == "d"});
        }
    }
    return out;
}

// Sets make the comparison independent of the order in which either side lists its entries.
std::set<Entry> as_set(const std::vector<PS1::ISOFileEntry>& v) {
    std::set<Entry> s;
    for (const auto& e : v) s.insert({e.name, e.lba, e.size, e.is_dir});
    return s;
}

struct IsoDisc {
    TempDir dir;
    fs::path iso, bin;
    FileList files;
};

void make_disc(IsoDisc& d) {
    d.files = {
        {"SYSTEM.CNF", pattern_bytes(60, 1)},
        {"README", pattern_bytes(100, 2)},  // recorded as README.;1
        {"BIG.DAT", pattern_bytes(5000, 3)},
        {"DATA/SMALL.BIN", pattern_bytes(100, 4)},
        {"DATA/DEEP/INNER.TXT", pattern_bytes(10, 5)},
        {"EMPTY.TXT", {}},
    };
    // Enough entries that the directory spans two sectors; records never cross a sector.
    for (int i = 0; i < 70; ++i) {
        // A 12-character name plus ";1" takes 33 + 14 bytes, padded to 48. Seventy such records
        // need 3360 bytes, more than one 2048-byte sector.
        char name[32];
        std::snprintf(name, sizeof name, "MANY/FILE%04d.DAT", i);
        d.files.push_back({name, pattern_bytes(static_cast<size_t>(i * 37 + 1), static_cast<uint32_t>(i + 10))});
    }
    write_tree(d.dir / "root", d.files);
    d.iso = d.dir / "disc.iso";
    d.bin = d.dir / "disc.cue";
    make_iso(d.dir / "root", d.iso, "ABC DEF");
    make_raw_disc(d.iso, d.dir.path(), "disc", "");
}

TEST(Iso9660, ListingsAgreeWithIsoinfo) {
    IsoDisc d;
    make_disc(d);
    auto want = isoinfo_listing(d.iso);
    // These checks must come before want[...] is used below. On a missing key, indexing would
    // create an empty set, and a failed isoinfo run could then agree with an empty listing.
    ASSERT_TRUE(want.count("/"));
    ASSERT_TRUE(want.count("/MANY/"));
    // The same file system is read once as a cooked image and once through the cue sheet over raw
    // sectors, and both must give the same result.
    for (const fs::path& image : {d.iso, d.bin}) {
        SCOPED_TRACE(image.filename().string());
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(image.string()));
        // The disc was made with the name "ABC DEF"; this reader drops inner blanks too, unlike
        // the volume_id of identify_disc.
        EXPECT_EQ(r.GetVolumeID(), "ABCDEF");
        EXPECT_EQ(as_set(r.ListFiles("")), want["/"]);
        EXPECT_EQ(as_set(r.ListFiles("data")), want["/DATA/"]);
        EXPECT_EQ(as_set(r.ListFiles("MANY")), want["/MANY/"]);
        EXPECT_EQ(want["/MANY/"].size(), 70u);
        PS1::ISOFileEntry many;
        ASSERT_TRUE(r.FindFile("MANY", many));
        EXPECT_TRUE(many.is_dir);
        EXPECT_GT(many.size, 2048u);
        // The level below a root directory is reached through its extent only.
        PS1::ISOFileEntry deep;
        ASSERT_TRUE(r.FindFile("DATA/DEEP", deep));
        EXPECT_EQ(as_set(r.ListFilesByLBA(deep.lba, deep.size)), want["/DATA/DEEP/"]);
        // FindFile resolves this directory, but ListFiles gives nothing for a path of two levels.
        // A file path or an unknown name also yields an empty list.
        EXPECT_TRUE(r.ListFiles("DATA/DEEP").empty());
        EXPECT_TRUE(r.ListFiles("BIG.DAT").empty());
        EXPECT_TRUE(r.ListFiles("NOPE").empty());
    }
}

TEST(Iso9660, FindAndReadFiles) {
    IsoDisc d;
    make_disc(d);
    std::map<std::string, std::vector<uint8_t>> content(d.files.begin(), d.files.end());
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(d.bin.string()));

    struct Find {
        const char* path;
        bool found;
        const char* name;
    };
    // Lookup ignores case, takes either slash and allows a leading one. The name must otherwise
    // match the listing: README needs its trailing dot, and a ";1" suffix is not accepted. A file
    // two directories down isn't found.
    const Find finds[] = {
        {"system.cnf", true, "SYSTEM.CNF"}, {"SYSTEM.CNF", true, "SYSTEM.CNF"},   {"data/small.bin", true, "SMALL.BIN"},
        {"Data\\Small.Bin", true, "SMALL.BIN"}, {"/SYSTEM.CNF", true, "SYSTEM.CNF"}, {"README.", true, "README."},
        {"README", false, ""},               {"DATA/DEEP/INNER.TXT", false, ""}, {"SYSTEM.CNF;1", false, ""},
        {"MISSING.BIN", false, ""},          {"", false, ""},
    };
    for (const Find& f : finds) {
        PS1::ISOFileEntry e;
        EXPECT_EQ(r.FindFile(f.path, e), f.found) << f.path;
        if (f.found) {
            EXPECT_EQ(e.name, f.name);
            EXPECT_FALSE(e.is_dir);
        }
    }

    // The 0xEE filler makes writes beyond the returned length visible.
    std::vector<uint8_t> buf(8192, 0xEE);
    // The capacity is smaller than a sector, yet the file's 100 bytes arrive complete.
    EXPECT_EQ(r.ReadFile("DATA/SMALL.BIN", buf.data(), 2047), 100u);
    EXPECT_EQ(std::memcmp(buf.data(), content["DATA/SMALL.BIN"].data(), 100), 0);
    std::fill(buf.begin(), buf.end(), 0xEE);
    // 3000 bytes take one full sector and 952 bytes of the next. Byte 3000 must keep its filler,
    // so the second sector may not be copied whole.
    EXPECT_EQ(r.ReadFile("big.dat", buf.data(), 3000), 3000u);
    EXPECT_EQ(std::memcmp(buf.data(), content["BIG.DAT"].data(), 3000), 0);
    EXPECT_EQ(buf[3000], 0xEE);
    // A larger buffer doesn't extend the read: the result stops at the file size, 2 * 2048 + 904 =
    // 5000.
    EXPECT_EQ(r.ReadFile("BIG.DAT", buf.data(), 8192), 5000u);
    EXPECT_EQ(std::memcmp(buf.data(), content["BIG.DAT"].data(), 5000), 0);
    // Zero is the result for an empty file, a null buffer and a missing file alike, so the count
    // alone can't tell them apart.
    EXPECT_EQ(r.ReadFile("EMPTY.TXT", buf.data(), 100), 0u);
    EXPECT_EQ(r.ReadFile("BIG.DAT", nullptr, 100), 0u);
    EXPECT_EQ(r.ReadFile("NONE", buf.data(), 100), 0u);
    EXPECT_EQ(r.GetFileSize("many/file0069.dat"), 69u * 37 + 1);
    EXPECT_EQ(r.GetFileSize("none"), 0u);
    uint64_t root = r.GetRootDirectory();
    // The value packs two numbers: the root's first sector in the low 32 bits and its size in
    // bytes in the high 32 bits.
    EXPECT_NE(root & 0xFFFFFFFFu, 0u);
    EXPECT_EQ(root >> 32, 2048u);
}

// A cooked image laid out by hand: sector 16 the descriptor, the root directory at sector 20.
struct HandImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(40 * 2048, 0);
    uint8_t* sector(uint32_t n) { return &bytes[static_cast<size_t>(n) * 2048]; }
    HandImage(uint32_t root_lba, uint32_t root_size) {
        uint8_t* p = sector(16);
        p[0] = 1;
        std::memcpy(p + 1, "CD001", 5);
        p[6] = 1;
        std::memset(p + 40, ' ', 32);
        std::memcpy(p + 40, "  IN NER\0ID", 11);
        // The root directory record starts at byte 156 of the descriptor, so its extent is at 158
        // and its size at 166. Just the little-endian halves of these double fields are filled in.
        put32(p + 158, root_lba);
        put32(p + 166, root_size);
    }
    static void put32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Appends a record at *offset within the given sector.
    void record(uint32_t sec, size_t& offset, const std::string& id, uint32_t lba, uint32_t size, bool dir,
                int length_override = -1, int id_length_override = -1) {
        uint8_t* p = sector(sec) + offset;
        // Records have an even length: 33 fixed bytes plus the identifier, with one pad byte if
        // needed. "A;1" gives 36 and "THIRD" gives 38. The overrides change the stored bytes,
        // while the offset still advances by this real length.
        size_t len = 33 + id.size() + ((33 + id.size()) & 1);
        p[0] = static_cast<uint8_t>(length_override >= 0 ? length_override : static_cast<int>(len));
        put32(p + 2, lba);
        put32(p + 10, size);
        p[25] = dir ? 2 : 0;
        p[32] = static_cast<uint8_t>(id_length_override >= 0 ? id_length_override : static_cast<int>(id.size()));
        std::memcpy(p + 33, id.data(), id.size());
        offset += len;
    }
};

TEST(Iso9660, HandBuiltDirectories) {
    TempDir t;
    // A root size of 4096 covers sectors 20 and 21.
    HandImage img(20, 4096);
    size_t off = 0;
    // The one-byte identifiers 0 and 1 stand for the directory itself and its parent, and neither
    // may appear in the listing.
    img.record(20, off, std::string(1, '\0'), 20, 4096, true);
    img.record(20, off, std::string(1, '\1'), 20, 4096, true);
    img.record(20, off, "FIRST.TXT;1", 30, 10, false);
    img.record(20, off, "X", 31, 10, false, 32);  // a record of 32 bytes gives no entry
    off = 0;                                      // the rest of sector 20 is zero: the walk moves on
    img.record(21, off, "SECOND.TXT;1", 31, 20, false);
    // The record's own length is still correct, so the walk can step over this entry and reach
    // THIRD.
    img.record(21, off, "BADID", 32, 1, false, -1, 200);  // identifier runs past its record
    img.record(21, off, "THIRD", 33, 5, false);
    ASSERT_TRUE(write_bytes(t / "hand.iso", img.bytes));
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((t / "hand.iso").string()));
    EXPECT_EQ(r.GetVolumeID(), "INNERID");
    auto list = r.ListFiles("");
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"FIRST.TXT", "SECOND.TXT", "THIRD"}));
}

TEST(Iso9660, DamagedOrMissingStructures) {
    TempDir t;
    {
        // A record whose length runs past the directory buffer ends the walk.
        HandImage img(20, 2048);
        size_t off = 0;
        img.record(20, off, "A;1", 30, 1, false);
        off = 2040;
        img.record(20, off, "LONG;1", 30, 1, false, 200);
        write_bytes(t / "past.iso", img.bytes);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((t / "past.iso").string()));
        ASSERT_EQ(r.ListFiles("").size(), 1u);
    }
    {
        // A short record at the end of the last directory sector: its name-length byte would
        // lie past the buffer, so it is skipped without being read (caught by the sanitizers).
        HandImage img(20, 2048);
        size_t off = 0;
        while (off < 2016) img.record(20, off, "A;1", 30, 1, false);  // 36 bytes each
        // 2016 / 36 = 56 records, which leaves 32 bytes in the sector.
        ASSERT_EQ(off, 2016u);
        // A length of 31 leads from 2016 to 2047, and a length of 1 from there to the end at 2048.
        // The name-length bytes would be at 2048 and 2079, both outside the buffer.
        img.sector(20)[2016] = 31;
        img.sector(20)[2047] = 1;
        write_bytes(t / "short.iso", img.bytes);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((t / "short.iso").string()));
        ASSERT_EQ(r.ListFiles("").size(), 56u);
    }
    {
        // A root extent far beyond the image is not allocated or read.
        HandImage img(20, 0xFFFFFFF0u);
        write_bytes(t / "huge.iso", img.bytes);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((t / "huge.iso").string()));
        EXPECT_TRUE(r.ListFiles("").empty());
        // This extent asks for sectors 39 and 40, but the image ends with sector 39.
        EXPECT_TRUE(r.ListFilesByLBA(39, 4096).empty());
    }
    {
        // No descriptor: the image opens, and nothing is found.
        write_bytes(t / "noise.iso", pattern_bytes(40 * 2048, 9));
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((t / "noise.iso").string()));
        EXPECT_EQ(r.GetVolumeID(), "");
        // Zero in both halves stands for no root directory.
        EXPECT_EQ(r.GetRootDirectory(), 0u);
        PS1::ISOFileEntry e;
        EXPECT_FALSE(r.FindFile("SYSTEM.CNF", e));
        EXPECT_TRUE(r.ListFiles("").empty());
    }
    // A reader that was never opened answers lookups with false or an empty list.
    PS1::ISOReader closed;
    PS1::ISOFileEntry e;
    EXPECT_FALSE(closed.FindFile("A", e));
    EXPECT_TRUE(closed.ListFiles("").empty());
    EXPECT_TRUE(closed.ListFilesByLBA(20, 2048).empty());
}

}  // namespace
