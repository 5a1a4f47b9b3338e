// psx_mkdisc: turns an ISO9660 image into a raw Mode 2 Form 1 disc with optional CD-DA tracks
// and a cue sheet, for tests.
//   psx_mkdisc ISO OUT_DIR NAME [--split] [--audio FRAMES[:PREGAP[:SEED]]]... [--xa PATH[:SEED]]...
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "tools/disc/disc_writer.h"

namespace {

constexpr uint32_t kMaxFrames = 100u * 60u * 75u - 1u;

// One decimal number of at most nine digits; false for anything else.
bool parse_count(const std::string& text, uint32_t& out) {
    if (text.empty() || text.size() > 9) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<uint32_t>(c - '0');
    }
    return true;
}

// FRAMES[:PREGAP[:SEED]]: the number of fields read, 0 when any is malformed.
int parse_audio(const std::string& text, uint32_t& frames, uint32_t& pregap, uint32_t& seed) {
    uint32_t* fields[3] = {&frames, &pregap, &seed};
    int n = 0;
    size_t at = 0;
    for (;;) {
        const size_t colon = text.find(':', at);
        if (n == 3 || !parse_count(text.substr(at, colon == std::string::npos ? std::string::npos : colon - at), *fields[n]))
            return 0;
        ++n;
        if (colon == std::string::npos) return n;
        at = colon + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ISO OUT_DIR NAME [--split] [--audio FRAMES[:PREGAP[:SEED]]]... [--xa PATH[:SEED]]...\n", argv[0]);
        return 2;
    }
    disc_writer::Layout l;
    uint32_t audio_frames = 0;
    l.iso_path = argv[1];
    l.out_dir = argv[2];
    l.name = argv[3];
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--split") == 0) {
            l.split_files = true;
        } else if (std::strcmp(argv[i], "--audio") == 0 && i + 1 < argc) {
            disc_writer::AudioTrack a;
            uint32_t f = 0, p = 0, s = static_cast<uint32_t>(l.audio.size() + 1);
            const int n = parse_audio(argv[++i], f, p, s);
            // A disc's addresses end at 99:59:74: the audio tracks together fit below that.
            if (n < 1 || f == 0 || f + p > kMaxFrames - audio_frames) {
                std::fprintf(stderr, "psx_mkdisc: bad --audio value %s (FRAMES 1 to %u, PREGAP and SEED numbers)\n",
                             argv[i], kMaxFrames);
                return 2;
            }
            a.frames = f;
            a.pregap_frames = n >= 2 ? p : 0;
            a.seed = s;
            audio_frames += f + a.pregap_frames;
            l.audio.push_back(a);
        } else if (std::strcmp(argv[i], "--xa") == 0 && i + 1 < argc) {
            disc_writer::XaStream x;
            x.path = argv[++i];
            const size_t colon = x.path.rfind(':');
            if (colon != std::string::npos) {
                char* end = nullptr;
                const unsigned long seed = std::strtoul(x.path.c_str() + colon + 1, &end, 10);
                if (colon + 1 == x.path.size() || *end) {
                    std::fprintf(stderr, "psx_mkdisc: bad --xa value %s\n", argv[i]);
                    return 2;
                }
                x.seed = static_cast<uint32_t>(seed);
                x.path.resize(colon);
            }
            if (x.path.empty()) {
                std::fprintf(stderr, "psx_mkdisc: bad --xa value %s\n", argv[i]);
                return 2;
            }
            l.xa.push_back(x);
        } else {
            std::fprintf(stderr, "psx_mkdisc: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    std::string error;
    bool written = false;
    try {
        written = disc_writer::write_disc(l, error);
    } catch (const std::exception& e) {  // out of memory for the tracks, for one
        error = e.what();
    }
    if (!written) {
        std::fprintf(stderr, "psx_mkdisc: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
