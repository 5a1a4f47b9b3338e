// Device snapshot layouts written out field by field in the tests, so that sizes and offsets
// come from the documented layout instead of bare numbers: a field added, dropped or resized
// shows up in the test of its own layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace snapshot_layout {

struct Field {
    std::string_view name;
    uint32_t size;
};

template <size_t N>
constexpr uint32_t bytes(const Field (&layout)[N]) {
    uint32_t n = 0;
    for (const Field& f : layout) n += f.size;
    return n;
}

// Offset of the named field (names are unique in a layout).
template <size_t N>
constexpr uint32_t offset(const Field (&layout)[N], std::string_view name) {
    uint32_t at = 0;
    for (const Field& f : layout) {
        if (f.name == name) return at;
        at += f.size;
    }
    throw std::logic_error("no such field");
}

}  // namespace snapshot_layout
