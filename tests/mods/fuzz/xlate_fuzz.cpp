// libFuzzer target: the translation-file reader on arbitrary text, for a language with its own
// texts and one that falls back, and the text forms of whatever it accepts.
#include <cstdint>
#include <string>

#include "mods/xlate/text_xlate.h"

using namespace PSXVarnokV4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* lang : {"en", "it"}) {
        XlateFileItems items;
        if (!xlate_read_file_text(text, "fuzz.toml", lang, true, items)) continue;
        for (const XlateEntry& e : items.entries) {
            if (e.src.empty() || e.text.empty()) __builtin_trap();
            (void)sj_transcode(e.text, e.src.size() & 1);
        }
        for (const XlateGlyphLabel& g : items.glyph_labels)
            if (!g.addr || g.width < g.src.size() || g.src.empty()) __builtin_trap();
        for (const XlateVramPatch& v : items.vram_patches)
            if (v.x < 0 || v.y < 0 || v.x + v.w > 1024 || v.y + v.h > 512 ||
                v.src.size() != static_cast<size_t>(v.w) * static_cast<size_t>(v.h) || v.dst.size() != v.src.size())
                __builtin_trap();
        for (const XlateSep& s : items.seps)
            if (!s.addr) __builtin_trap();
    }
    return 0;
}
