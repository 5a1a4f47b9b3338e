// Derived disc images: a package's VCDIFF delta decoded against the stock image by the external
// xdelta3 decoder into a private cache file, verified by size and SHA-256, published by rename.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "mods/runtime/mod_runtime_api.h"
#include "mods/runtime/runtime_state.h"
#include "platform/job.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

namespace {

// The decoder's file name beside the mods root on this platform.
constexpr const char* kDecoderName = "xdelta3";

// A non-empty environment variable wins; one set to an empty string counts as unset. Otherwise a
// mods root of /games/mods gives /games/xdelta3.
fs::path decoder_path(const RuntimeMods& s)
{
    const char* env = std::getenv("PSXVARNOK_XDELTA3");
    if (env && env[0]) return psx_path(env);
    return s.manager.root.parent_path() / kDecoderName;
}

}  // namespace

// Backslashes are special to the Windows argument parser only in front of a quote, so they are
// counted in n and written once the next character is known. Text without blanks or quotes, such
// as C:\mods, is returned as it is.
std::wstring quote_windows_argument(const std::wstring& text)
{
    if (text.find_first_of(L" \t\n\v\"") == std::wstring::npos) return text;
    std::wstring out = L"\"";
    size_t n = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            ++n;
        } else if (c == L'"') {
            // The n held backslashes are doubled and one more escapes the quote: a single
            // backslash before a quote becomes three.
            out.append(2 * n + 1, L'\\');
            out.push_back(L'"');
            n = 0;
        } else {
            out.append(n, L'\\');
            out.push_back(c);
            n = 0;
        }
    }
    // The closing quote follows, so trailing backslashes must be doubled or the last one would
    // escape it.
    out.append(2 * n, L'\\');
    out.push_back(L'"');
    return out;
}

// Compares type and size only and does not read the content. build_derived_disc hashes a fresh
// output itself before giving it the final name.
bool valid_cached_disc(const fs::path& path, const ModResolution::DerivedDisc& disc)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || ec) return false;
    const uintmax_t size = fs::file_size(path, ec);
    return !ec && size == disc.output_size;
}

bool run_xdelta_decode(const fs::path& decoder, const fs::path& source, const fs::path& patch, const fs::path& output)
{
    RuntimeMods& s = state();
    const std::string d = psx_path_text(decoder), src = psx_path_text(source), p = psx_path_text(patch), out = psx_path_text(output);
    // -d decodes against the source given by -s, and -f allows overwriting. -n turns off xdelta3's
    // own checksum, so the caller's size and SHA-256 checks decide about the result. The pointers
    // belong to the strings above, which must outlive the start.
    const char* argv[] = {d.c_str(), "-f", "-n", "-d", "-s", src.c_str(), p.c_str(), out.c_str(), nullptr};
    // The caller's environment, less the variable through which the decoder would take extra options.
    std::vector<const char*> envp;
    for (const char* const* e = psx_process_environment(); e && *e; ++e)
        if (std::strncmp(*e, "XDELTA=", 7) != 0) envp.push_back(*e);
    envp.push_back(nullptr);
    int fd = -1;
    const long pid = psx_job_start(argv, envp.data(), nullptr, &fd);
    if (pid < 0) {
        s.last_error = "cannot start trusted xdelta3 decoder (error " + std::to_string(errno) + ")";
        return false;
    }
    char buf[4096];
    long got;
    while ((got = psx_job_read(fd, buf, sizeof buf)) > 0) std::fwrite(buf, 1, static_cast<size_t>(got), stderr);
    // The output has been read to its end before the wait; a decoder blocked on a full pipe would
    // otherwise never exit.
    psx_job_close_fd(fd);
    int code = psx_job_wait(pid);
    // A failed wait gives no exit code and is counted as a decoder failure.
    if (code < 0) code = 1;
    if (code == 0) return true;
    s.last_error = "trusted xdelta3 decoder failed with exit code " + std::to_string(static_cast<unsigned>(code));
    return false;
}

// Sets out only on success and leaves the reason for a failure in last_error. The patch is hashed
// even when a cached image exists, so an altered patch is refused before the cache is used.
bool build_derived_disc(RuntimeMods& s, const ModResolution::DerivedDisc& disc, const std::string& fingerprint, fs::path& out)
{
    std::string hash;
    if (!sha256_file(disc.patch, hash, nullptr) || hash != disc.patch_sha256) {
        s.last_error = disc.package_id + ": derived-disc patch checksum failed";
        return false;
    }
    const fs::path folder = s.manager.root / "cache";
    // The plan's fingerprint is the cache key, so a different fingerprint gets its own file. A hit
    // needs no decoder.
    const fs::path final_path = folder / psx_path(fingerprint + ".bin");
    if (valid_cached_disc(final_path, disc)) {
        out = final_path;
        return true;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        s.last_error = "cannot create derived-disc cache: " + ec.message();
        return false;
    }
    const fs::path decoder = decoder_path(s);
    if (!fs::is_regular_file(decoder, ec)) {
        s.last_error = "this mod needs the trusted xdelta3 decoder, but it is missing: " + psx_path_text(decoder);
        return false;
    }
    const fs::path source = raw_image_path(s.stock_disc_path);
    // raw_image_path has already set last_error.
    if (source.empty()) return false;
    // The process id keeps two running programs from writing the same file, and the shared folder
    // lets the rename stay within one file system.
    const fs::path temp = folder / psx_path(fingerprint + ".tmp." + std::to_string(psx_process_id()));
    fs::remove(temp, ec);
    std::printf("psxvarnok: building derived disc for %s...\n", disc.package_id.c_str());
    std::fflush(stdout);
    if (!run_xdelta_decode(decoder, source, disc.patch, temp)) {
        fs::remove(temp, ec);
        return false;
    }
    // The cheap size test comes first and spares hashing an output that is plainly wrong.
    if (!valid_cached_disc(temp, disc)) {
        fs::remove(temp, ec);
        s.last_error = disc.package_id + ": derived disc has the wrong output size";
        return false;
    }
    if (!sha256_file(temp, hash, nullptr) || hash != disc.output_sha256) {
        fs::remove(temp, ec);
        s.last_error = disc.package_id + ": derived disc checksum failed";
        return false;
    }
    fs::rename(temp, final_path, ec);
    if (ec) {
        // Second try for when an existing file blocks the rename. The result of the removal is
        // overwritten, so the second rename alone decides.
        fs::remove(final_path, ec);
        fs::rename(temp, final_path, ec);
        if (ec) {
            // Taken now because the removal below reuses ec.
            const std::string why = ec.message();
            fs::remove(temp, ec);
            s.last_error = "cannot publish derived-disc cache: " + why;
            return false;
        }
    }
    std::printf("psxvarnok: cached derived disc %s\n", psx_path_text(final_path).c_str());
    std::fflush(stdout);
    out = final_path;
    return true;
}

}  // namespace PSXVarnokV4
