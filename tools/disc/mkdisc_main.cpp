// psx_mkdisc: turns an ISO9660 image into a raw Mode 2 Form 1 disc with optional CD-DA tracks
// and a cue sheet, for tests.
//   psx_mkdisc ISO OUT_DIR NAME [--split] [--audio FRAMES[:PREGAP[:SEED]]]... [--xa PATH[:SEED]]...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/disc/disc_writer.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ISO OUT_DIR NAME [--split] [--audio FRAMES[:PREGAP[:SEED]]]... [--xa PATH[:SEED]]...\n", argv[0]);
        return 2;
    }
    disc_writer::Layout l;
    l.iso_path = argv[1];
    l.out_dir = argv[2];
    l.name = argv[3];
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--split") == 0) {
            l.split_files = true;
        } else if (std::strcmp(argv[i], "--audio") == 0 && i + 1 < argc) {
            disc_writer::AudioTrack a;
            unsigned f = 0, p = 0, s = static_cast<unsigned>(l.audio.size() + 1);
            int n = std::sscanf(argv[++i], "%u:%u:%u", &f, &p, &s);
            if (n < 1 || f == 0) {
                std::fprintf(stderr, "psx_mkdisc: bad --audio value %s\n", argv[i]);
                return 2;
            }
            a.frames = f;
            a.pregap_frames = n >= 2 ? p : 0;
            a.seed = s;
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
    if (!disc_writer::write_disc(l, error)) {
        std::fprintf(stderr, "psx_mkdisc: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
