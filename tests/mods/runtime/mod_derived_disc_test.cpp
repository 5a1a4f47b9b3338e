// Derived discs: a delta made by `xdelta3 -e` decoded into the private cache, reused without the
// decoder, rebuilt when the cached file has the wrong size, and the failures that leave no
// temporary file. Also the Windows argument quoting the decoder's command line uses.
#include <cstdlib>

#include "mods/runtime/runtime_fixture.h"

using namespace PSXVarnokV4;
using namespace modrt_test;

namespace {

// Each test starts with a stock image, a derived image that differs from it in both content and
// length, and a real delta between the two. The tests then vary what the package declares about
// that delta, or which decoder the runtime is pointed at.
class ModDerivedDisc : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        iso_ = make_iso(dir_);
        stock_ = test_files::read_whole_file(iso_);
        derived_ = stock_;
        // The replacement is nine characters for nine bytes, so this edit keeps the length. The
        // 2048 bytes appended next make the output one sector longer than the stock image, so a
        // result of stock size cannot pass for the derived one.
        derived_.replace(30000, 9, "DERIVED!!");
        derived_ += std::string(2048, 'T');
        write_file(dir_ / "derived.iso", derived_);
        // The encoder is found through the shell's search path, while the runtime's decoder comes
        // from the environment variable set below. The single quotes keep paths with spaces whole.
        const std::string cmd = "xdelta3 -e -f -s '" + iso_.string() + "' '" + (dir_ / "derived.iso").string() + "' '" +
                                (dir_ / "delta.vcdiff").string() + "'";
        // A fatal failure here ends SetUp and the test body is skipped, so no test runs with an
        // empty or stale delta.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        delta_ = test_files::read_whole_file(dir_ / "delta.vcdiff");
        setenv("PSXVARNOK_XDELTA3", "/usr/bin/xdelta3", 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so a decoder path left set would carry
        // over into later tests.
        unsetenv("PSXVARNOK_XDELTA3");
        RuntimeTest::TearDown();
    }
    // A legacy package whose derived disc is the given delta bytes with the declared output.
    void install_delta(const std::string& delta, const std::string& declared_delta_sha, uint64_t size,
                       const std::string& out_sha)
    {
        // Only the installed packages go. The cache folder beside them survives, which lets a
        // second install with the same declarations find the disc built by the first.
        fs::remove_all(root_ / "installed");
        install("d",
                head("d", iso_) + "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" + declared_delta_sha +
                    "\"\noutput_size = " + std::to_string(size) + "\noutput_sha256 = \"" + out_sha + "\"\n",
                {{"d.vcdiff", delta}});
        ASSERT_TRUE(init());
        std::string e;
        ASSERT_TRUE(state().manager.set_enabled("d", true, &e)) << e;
    }
    // All declared values are computed from the real bytes, so every check on the delta and on its
    // output can hold.
    void install_good() { install_delta(delta_, sha_hex(delta_), derived_.size(), sha_hex(derived_)); }
    std::vector<std::string> cache_files()
    {
        std::vector<std::string> out;
        // With an error code the iterator does not throw on a missing folder and the list comes
        // back empty. A missing and an empty cache therefore look alike here, and a test that
        // cares must check for the folder itself.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root_ / "cache", ec)) out.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted before they are compared.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path iso_;
    std::string stock_, derived_, delta_;
};

TEST_F(ModDerivedDisc, DecodedCachedReusedAndRebuilt)
{
    install_good();
    std::string e;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit(iso_.string(), &e)) << e;
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The file name comes from the plan's fingerprint, so it can be worked out only after the
    // commit.
    const fs::path cached = root_ / "cache" / (mod_runtime_fingerprint() + ".bin");
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached);
    EXPECT_EQ(out, "psxvarnok: building derived disc for d...\npsxvarnok: cached derived disc " + cached.string() + "\n");
    EXPECT_TRUE(same_bytes(test_files::read_whole_file(cached), derived_));
    EXPECT_TRUE(same_bytes(test_files::read_whole_file(iso_), stock_)) << "the stock image is never changed";
    EXPECT_EQ(cache_files(), std::vector<std::string>{cached.filename().string()});

    // A later launch with the same selection needs no decoder, even once it is gone.
    setenv("PSXVARNOK_XDELTA3", (dir_ / "removed-decoder").c_str(), 1);
    install_good();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit(iso_.string(), &e)) << e;
    // No output means no build message: the cached file was taken as it is, although the decoder
    // path now names nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached);

    // A cache file of the wrong size is rebuilt (and needs the decoder again).
    write_file(cached, "short");
    // The cached file now has five bytes instead of the declared size. The missing-decoder error
    // below shows that the runtime turned to a rebuild and did not accept the file.
    install_good();
    EXPECT_FALSE(mod_runtime_commit(iso_.string(), &e));
    EXPECT_EQ(e, "this mod needs the trusted xdelta3 decoder, but it is missing: " + (dir_ / "removed-decoder").string());
    setenv("PSXVARNOK_XDELTA3", "/usr/bin/xdelta3", 1);
    // The second commit follows without a new install, so a failed commit must leave the package
    // enabled and ready to try again.
    ASSERT_TRUE(mod_runtime_commit(iso_.string(), &e)) << e;
    EXPECT_TRUE(same_bytes(test_files::read_whole_file(cached), derived_));
}

TEST_F(ModDerivedDisc, FailuresLeaveNoTemporaryAndKeepThePlan)
{
    // The stub decoder exits with status 2 after writing part of its output.
    write_file(dir_ / "stub.sh", "#!/bin/sh\nfor a; do out=$a; done\necho partial > \"$out\"\nexit 2\n");
    // The script must be executable to be started as a decoder. Its loop leaves the last argument
    // in out, so it relies on the output path ending the decoder's command line.
    fs::permissions(dir_ / "stub.sh", fs::perms::owner_all);
    // Its case declares the checksum of these shortened bytes, so the delta passes the patch check
    // and fails inside the decoder.
    std::string truncated = delta_.substr(0, delta_.size() / 2);
    struct Case {
        const char* name;
        const char* decoder;  // below the test folder, or an absolute path
        std::string delta, delta_sha;
        uint64_t size;
        std::string out_sha;
        std::string error;
        bool cache_folder;  // the cache folder exists afterwards
    };
    // The rows fail at successive stages: patch checksum, decoder exit, output size, output hash.
    // Each row keeps the other declared values correct, so its error can come from one stage only.
    // The first stops before the cache folder is made, hence its false.
    const std::vector<Case> cases = {
        {"delta differs from its checksum", "/usr/bin/xdelta3", delta_, std::string(64, 'a'), derived_.size(),
         sha_hex(derived_), "d: derived-disc patch checksum failed", false},
        {"decoder exits 2", "stub.sh", delta_, sha_hex(delta_), derived_.size(), sha_hex(derived_),
         "trusted xdelta3 decoder failed with exit code 2", true},
        {"truncated delta", "/usr/bin/xdelta3", truncated, sha_hex(truncated), derived_.size(), sha_hex(derived_),
         "trusted xdelta3 decoder failed with exit code 1", true},
        {"wrong output size", "/usr/bin/xdelta3", delta_, sha_hex(delta_), derived_.size() + 1, sha_hex(derived_),
         "d: derived disc has the wrong output size", true},
        {"wrong output hash", "/usr/bin/xdelta3", delta_, sha_hex(delta_), derived_.size(), std::string(64, 'b'),
         "d: derived disc checksum failed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a folder left by the previous row would decide the existence check below.
        fs::remove_all(root_ / "cache");
        const std::string decoder = c.decoder[0] == '/' ? std::string(c.decoder) : (dir_ / c.decoder).string();
        setenv("PSXVARNOK_XDELTA3", decoder.c_str(), 1);
        install_delta(c.delta, c.delta_sha, c.size, c.out_sha);
        std::string e;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(mod_runtime_commit(iso_.string(), &e));
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(e, c.error);
        // A failed commit offers no disc path at all, not the stock image's path.
        EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
        EXPECT_EQ(fs::exists(root_ / "cache"), c.cache_folder);
        EXPECT_EQ(cache_files(), std::vector<std::string>{}) << "no temporary and no cache file remain";
    }
}

TEST(ModQuoteWindowsArgument, Table)
{
    // Quotes are added for a space, tab, vertical tab, newline or double quote; a plain path stays
    // bare. Backslashes double only before a quote: two before an inner quote become four, plus
    // one to escape it, making five. A trailing one doubles too, or it would escape the closing
    // quote.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"", L""},
        {L"C:\\games\\disc.bin", L"C:\\games\\disc.bin"},
        {L"C:\\my games\\disc.bin", L"\"C:\\my games\\disc.bin\""},
        {L"C:\\my games\\", L"\"C:\\my games\\\\\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
        {L"tab\there", L"\"tab\there\""},
        {L"x\vy", L"\"x\vy\""},
        {L"line\nfeed", L"\"line\nfeed\""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(quote_windows_argument(in), want);
}

}  // namespace
