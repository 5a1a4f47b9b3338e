// Translator inputs: the seeds file, the symbol map, patches and the image identity.
#include "tools/recomp/recomp_inputs.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cdrom/checksum.h"
#include "tools/tool_files.h"

namespace recomp {

namespace {

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

} // namespace

std::map<std::string, uint32_t> read_symbol_map(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in || std::filesystem::is_directory(path)) throw std::runtime_error("cannot open symbol map " + path.string());
    std::map<std::string, uint32_t> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string addr, name;
        if (!(ls >> addr >> name)) continue;
        try {
            out.emplace(name, uint32_t(std::stoul(addr, nullptr, 16)));
        } catch (const std::exception&) {
            throw std::runtime_error("bad line in symbol map " + path.string() + ": " + line);
        }
    }
    return out;
}

uint32_t parse_address(const std::string& tok, const std::map<std::string, uint32_t>& symbols,
                       const std::string& where) {
    if (!tok.empty() && tok[0] == '@') {
        auto it = symbols.find(tok.substr(1));
        if (it == symbols.end()) throw std::runtime_error(where + ": unknown symbol " + tok);
        return it->second;
    }
    size_t used = 0;
    unsigned long v = 0;
    try {
        v = std::stoul(tok, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != tok.size() || v > 0xFFFFFFFFul) throw std::runtime_error(where + ": not an address: " + tok);
    return uint32_t(v);
}

void read_seeds_file(const std::filesystem::path& path, const std::map<std::string, uint32_t>& symbols,
                     Program& p) {
    std::ifstream in(path);
    if (!in || std::filesystem::is_directory(path)) throw std::runtime_error("cannot open seeds file " + path.string());
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        line = trim(line);
        if (line.empty()) continue;
        const std::string where = path.string() + ":" + std::to_string(n);
        std::istringstream ls(line);
        std::vector<std::string> tok;
        for (std::string t; ls >> t;) tok.push_back(t);
        const std::string& kw = tok[0];
        if (kw == "stop-self-loops" && tok.size() == 1) {
            p.stop_self_loops = true;
        } else if (kw == "func" && tok.size() >= 2) {
            for (size_t i = 1; i < tok.size(); ++i) p.seeds.insert(parse_address(tok[i], symbols, where));
        } else if (kw == "stop" && tok.size() >= 2) {
            for (size_t i = 1; i < tok.size(); ++i) p.stops.insert(parse_address(tok[i], symbols, where));
        } else if (kw == "alias" && tok.size() >= 3) {
            const uint32_t body = parse_address(tok[1], symbols, where);
            std::vector<uint32_t> entries;
            for (size_t i = 2; i < tok.size(); ++i) entries.push_back(parse_address(tok[i], symbols, where));
            for (size_t i = 1; i < entries.size(); ++i)
                if (entries[i] <= entries[i - 1])
                    throw std::runtime_error(where + ": alias entries must ascend");
            p.aliases[body] = entries;
        } else if (tok.size() == 1 && (kw[0] == '0' || kw[0] == '@')) {
            p.seeds.insert(parse_address(kw, symbols, where));
        } else {
            throw std::runtime_error(where + ": unknown seeds line: " + line);
        }
    }
}

void apply_patches(Program& p, const std::vector<PatchSpec>& patches) {
    for (const PatchSpec& pt : patches) {
        // Written in any segment: placed by physical address within the image.
        uint32_t a = pt.address;
        for (const Segment& sg : p.image.segs) {
            const uint32_t c = (pt.address & 0x1FFFFFFFu) - (sg.base & 0x1FFFFFFFu) + sg.base;
            if (p.image.has(c)) { a = c; break; }
        }
        if (!p.image.has(a))
            throw std::runtime_error("patch " + pt.id + ": address 0x" + hex8(pt.address) + " is outside the image");
        const uint32_t have = p.image.word(a);
        if (have != pt.expected)
            throw std::runtime_error("patch " + pt.id + ": expected 0x" + hex8(pt.expected) + " at 0x" +
                                     hex8(pt.address) + ", found 0x" + hex8(have));
        p.image.set_word(a, pt.replacement);
        p.notes.push_back("patch " + pt.id + " applied at 0x" + hex8(a));
    }
}

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
    uint8_t d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    std::string s;
    char b[3];
    for (uint8_t x : d) {
        std::snprintf(b, sizeof b, "%02x", x);
        s += b;
    }
    return s;
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::vector<uint8_t> out;
    std::string why;
    if (!tool_files::read_file(path.string(), out, why)) throw std::runtime_error("cannot read " + path.string() + ": " + why);
    return out;
}

} // namespace recomp
