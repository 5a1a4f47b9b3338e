// Blank memory-card image: header frame, fifteen free directory frames, twenty unused
// broken-frame entries, a copy of the header at frame 63, and fifteen erased (0xFF) blocks.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/media/media.h"

namespace {

constexpr size_t kFrame = 128;
constexpr size_t kBlock = 64 * kFrame;
constexpr size_t kCard = 16 * kBlock;

void seal(uint8_t* frame)
{
    uint8_t x = 0;
    for (size_t i = 0; i < kFrame - 1; ++i) x ^= frame[i];
    frame[kFrame - 1] = x;
}

}  // namespace

extern "C" int varnokui_memcard_format_file(const char* path)
{
    if (!path || !path[0]) return -1;
    uint8_t* img = static_cast<uint8_t*>(std::calloc(kCard, 1));
    if (!img) return -1;
    img[0] = 'M';
    img[1] = 'C';
    seal(img);
    for (int f = 1; f <= 15; ++f) {
        uint8_t* d = img + f * kFrame;
        d[0] = 0xA0;
        d[8] = 0xFF;
        d[9] = 0xFF;
        seal(d);
    }
    for (int f = 16; f <= 35; ++f) {
        uint8_t* d = img + f * kFrame;
        std::memset(d, 0xFF, 4);
        d[8] = 0xFF;
        d[9] = 0xFF;
        seal(d);
    }
    std::memcpy(img + 63 * kFrame, img, kFrame);
    std::memset(img + kBlock, 0xFF, kCard - kBlock);
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        const int e = errno;  // the caller says why
        std::free(img);
        errno = e;
        return -1;
    }
    const bool wrote = std::fwrite(img, 1, kCard, f) == kCard;
    const bool flushed = std::fflush(f) == 0;
    const bool closed = std::fclose(f) == 0;
    std::free(img);
    return wrote && flushed && closed ? 0 : -1;
}
