// Present shots: a screenshot of exactly what the window shows, requested by path from any
// thread and taken by the next SDL present; and the small PNG writer behind it (8-bit RGB,
// stored deflate blocks in a zlib stream). A shot goes through a temporary file beside its
// target and is renamed over it once whole; one that cannot be written completely (short write,
// full disk, close error) is reported as failed and leaves the old file as it was.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/frontend/internal.h"
#include "host/startup/startup.h"
#include "platform/crash_signals.h"
#include "platform/job.h"

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

using namespace sdl3;

namespace {

std::mutex s_present_shot_mtx;
char s_present_shot_path[512] = {};
bool s_present_shot_pending = false;
std::atomic<int32_t> s_present_shot_ok{0};
std::atomic<uint32_t> s_present_shot_seq{0};

uint32_t s_crc_table[256];
std::once_flag s_crc_once;

void crc_build()
{
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s_crc_table[n] = c;
    }
}

uint32_t crc_update(uint32_t c, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) c = s_crc_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c;
}

void put_be32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

bool write_all(std::FILE* f, const void* data, size_t n) { return n == 0 || std::fwrite(data, 1, n, f) == n; }

}  // namespace

// One chunk: length, type, data, CRC-32 of type and data. False when the file took less.
static bool png_chunk(std::FILE* f, const char* type, const uint8_t* data, uint32_t length)
{
    std::call_once(s_crc_once, crc_build);
    uint8_t head[8];
    put_be32(head, length);
    std::memcpy(head + 4, type, 4);
    uint32_t c = crc_update(0xFFFFFFFFu, head + 4, 4);
    if (length) c = crc_update(c, data, length);
    uint8_t tail[4];
    put_be32(tail, c ^ 0xFFFFFFFFu);
    return write_all(f, head, 8) && write_all(f, data, length) && write_all(f, tail, 4);
}

int png_write_rgb(std::FILE* f, const uint8_t* rgb, int width, int height)
{
    if (!f || !rgb || width <= 0 || height <= 0) return 0;
    static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t ihdr[13];
    put_be32(ihdr, (uint32_t)width);
    put_be32(ihdr + 4, (uint32_t)height);
    ihdr[8] = 8;
    ihdr[9] = 2;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    bool ok = write_all(f, sig, 8) && png_chunk(f, "IHDR", ihdr, 13);

    const size_t row = 1 + (size_t)width * 3;
    const size_t raw_n = row * (size_t)height;
    uint8_t* raw = (uint8_t*)std::malloc(raw_n);
    const size_t blocks = (raw_n + 65534) / 65535;
    const size_t z_n = raw_n + 5 * blocks + 6;
    uint8_t* z = (uint8_t*)std::malloc(z_n);
    if (!raw || !z) {
        std::free(raw);
        std::free(z);
        return 0;
    }
    for (int y = 0; y < height; ++y) {
        raw[(size_t)y * row] = 0;
        std::memcpy(raw + (size_t)y * row + 1, rgb + (size_t)y * width * 3, (size_t)width * 3);
    }
    size_t o = 0;
    z[o++] = 0x78;
    z[o++] = 0x01;
    for (size_t pos = 0; pos < raw_n;) {
        const size_t len = raw_n - pos > 65535 ? 65535 : raw_n - pos;
        z[o++] = pos + len == raw_n ? 1 : 0;
        z[o++] = (uint8_t)len;
        z[o++] = (uint8_t)(len >> 8);
        z[o++] = (uint8_t)~len;
        z[o++] = (uint8_t)(~len >> 8);
        std::memcpy(z + o, raw + pos, len);
        o += len;
        pos += len;
    }
    uint32_t a = 1, b = 0;
    for (size_t pos = 0; pos < raw_n;) {
        const size_t len = raw_n - pos > 5552 ? 5552 : raw_n - pos;
        for (size_t i = 0; i < len; ++i) {
            a += raw[pos + i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        pos += len;
    }
    z[o++] = (uint8_t)(b >> 8);
    z[o++] = (uint8_t)b;
    z[o++] = (uint8_t)(a >> 8);
    z[o++] = (uint8_t)a;
    ok = ok && png_chunk(f, "IDAT", z, (uint32_t)o);
    std::free(raw);
    std::free(z);
    ok = ok && png_chunk(f, "IEND", nullptr, 0);
    return ok && !std::ferror(f) ? 1 : 0;
}

// Step 6 of the SDL present: read the render target back and write it.
void present_shot_sdl(SDL_Renderer* renderer)
{
    char path[512];
    if (!present_shot_take(path, (int)sizeof path)) return;
    int ok = 0;
    SDL_Surface* read = SDL_RenderReadPixels(renderer, nullptr);
    SDL_Surface* rgb = read ? SDL_ConvertSurface(read, SDL_PIXELFORMAT_RGB24) : nullptr;
    if (read) SDL_DestroySurface(read);
    uint8_t* packed = nullptr;
    int w = 0, h = 0;
    if (rgb) {
        w = SDL_SurfaceWidth(rgb);
        h = SDL_SurfaceHeight(rgb);
        packed = (w > 0 && h > 0) ? (uint8_t*)std::malloc((size_t)w * 3 * h) : nullptr;
        if (packed) {
            const uint8_t* src = (const uint8_t*)SDL_SurfacePixels(rgb);
            const int pitch = SDL_SurfacePitch(rgb);
            for (int y = 0; y < h; ++y) std::memcpy(packed + (size_t)y * w * 3, src + (size_t)y * pitch, (size_t)w * 3);
        }
        SDL_DestroySurface(rgb);
    }
    if (packed && w >= 1 && h >= 1) ok = present_shot_write(path, packed, w, h);
    std::free(packed);
    present_shot_done(ok);
}

extern "C" {

int present_shot_request(const char* path)
{
    if (!path || !path[0] || PSXVarnokV4::g_headless || g_vk_active) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    std::snprintf(s_present_shot_path, sizeof s_present_shot_path, "%s", path);
    s_present_shot_pending = true;
    return 1;
}

int present_shot_take(char* buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_pending) return 0;
    std::snprintf(buffer, (size_t)size, "%s", s_present_shot_path);
    s_present_shot_pending = false;
    return 1;
}

int present_shot_target_refused(const char* path)
{
    struct stat st;
    return path && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

int present_shot_write(const char* path, const uint8_t* rgb, int w, int h)
{
    if (!path || !path[0] || !rgb || w < 1 || h < 1 || present_shot_target_refused(path)) return 0;
    // The temporary's own short name in the target's folder, created new: no existing file (or
    // link) under that name is ever opened.
    const char* slash = std::strrchr(path, '/');
    const int folder = slash ? (int)(slash - path + 1) : 0;
    char tmp[600];
    int fd = -1;
    for (int k = 0; k < 8 && fd < 0; ++k) {
        const int n = std::snprintf(tmp, sizeof tmp, "%.*spsx-shot-%ld-%d.part", folder, path, psx_process_id(), k);
        if (n <= 0 || (size_t)n >= sizeof tmp) return 0;
        fd = ::open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_BINARY, 0666);
        if (fd < 0 && errno != EEXIST) return 0;
    }
    if (fd < 0) return 0;
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        std::remove(tmp);
        return 0;
    }
    int ok = png_write_rgb(f, rgb, w, h);
    if (std::fclose(f) != 0) ok = 0;
    // The target is checked again just before the rename: a folder or FIFO that appeared since
    // stays as it is.
    if (ok && (present_shot_target_refused(path) || psx_platform_file_rename(tmp, path) != 0)) ok = 0;
    if (!ok) std::remove(tmp);
    return ok;
}

void present_shot_done(int ok)
{
    s_present_shot_ok.store(ok != 0 ? 1 : 0);
    s_present_shot_seq.fetch_add(1);
}

unsigned present_shot_seq(void) { return s_present_shot_seq.load(); }
int present_shot_ok(void) { return s_present_shot_ok.load(); }

}
