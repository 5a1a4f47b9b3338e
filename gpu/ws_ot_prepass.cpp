// Ordering-table prepass: before a GPU linked-list transfer, walk the display list once, collect
// the UI rectangles and axis-aligned textured quads of the frontmost ordering-table slot, group
// neighbours and give each group an anchor (left, centre or right); while the walker delivers
// the list each node is checked against this snapshot and any difference drops the result.
#include <cstdio>

#include "core/bus/memory.h"
#include "gpu/gpu.h"
#include "gpu/ws_internal.h"

namespace {

// Reads a GPU display list ahead of its transfer and works out which screen edge or centre each UI
// element belongs to. gpu_ws_prepass_linked_list records every node it visits and passes payloads
// through parse_node and classify; finish keeps the highest rank and ws_ui_group_assign sets the
// anchors. During the real walk the two validate functions compare nodes with the snapshot, and
// ws_prepass_find_anchor serves drawing commands by source address. All of it shares static
// tables, and s_item_n == 0 means there is no result to check or use.
constexpr uint32_t kMaxNodes = 8192;
constexpr uint32_t kMaxItems = 2048;
constexpr uint32_t kMaxVisits = 0x40001;
// Rank before the first empty node. Adding 1 in 16 bits wraps it to 0, so the first empty node
// opens rank 0.
constexpr uint16_t kNoRank = 0xFFFF;

// What a node looked like when read ahead: address as a word-aligned offset in 2 MB of RAM, full
// header, and a hash of the payload.
struct Node {
    uint32_t address, header, count;
    uint64_t hash;
};
// One UI element. x is relative to the viewport base while anchor ends up as an absolute position;
// source is the RAM offset of the command word, not of the node header.
struct Item {
    uint32_t key;
    int32_t x, w, y, h, anchor;
    uint32_t root, source;
    uint16_t rank;
    uint8_t opcode;
    uint32_t words;
    uint64_t hash;
};
// Sample of elements left out for having a lower rank, kept for the JSON report.
struct Drop {
    int32_t x, y, w, h;
    uint16_t rank;
    uint8_t opcode;
};

Node s_nodes[kMaxNodes];
uint32_t s_node_n = 0;
Item s_items[kMaxItems];
uint32_t s_item_n = 0;
WsUiGroup s_groups[kMaxItems];
uint16_t s_rank = kNoRank;
int32_t s_dense = 0;
// The order matters: psx_ws_ui_groups_json prints these counters by number under fixed names.
enum { RJ_OPCODE, RJ_NOT_AXIS, RJ_DEGENERATE, RJ_TOO_BIG, RJ_CAP, RJ_RANK, RJ_STALE, RJ_N };
uint32_t s_reject[RJ_N];
Drop s_drops[8];
uint32_t s_drop_n = 0;
uint64_t s_candidates = 0, s_transforms = 0;
uint16_t s_walk_rank = kNoRank;
// The node the walk is expected to deliver next: the walk follows the prepass's order, so a
// lookup is one compare unless the list changed.
uint32_t s_cursor = 0;

// Empties the result but leaves the reject, candidate and transform counters, so a dropped result
// can still be reported.
void reset_result() {
    s_item_n = s_node_n = 0;
    s_cursor = 0;
    s_rank = kNoRank;
    s_dense = 0;
}

// Sign-extends an 11-bit coordinate: 0x7FF becomes 0x3FF - 0x400 = -1, and 0x400 becomes -1024.
int32_t sext11(uint32_t v) { return (int32_t)((v & 0x7FF) ^ 0x400) - 0x400; }

// Distance between two intervals, 0 when they touch or overlap.
uint32_t gap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    if (a1 < b0) return (uint32_t)(b0 - a1);
    if (b1 < a0) return (uint32_t)(a0 - b1);
    return 0;
}

uint32_t find_root(uint32_t* parent, uint32_t i) {
    while (parent[i] != i) {
        // Points the entry at its grandparent on the way up, which keeps later searches short.
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Classifies one packet of a node's payload; an accepted one becomes an item.
void classify(const uint32_t* w, uint32_t n, uint32_t source, uint16_t rank) {
    const uint8_t op = (uint8_t)(w[0] >> 24);
    // Comes first, so once the table is full every further command counts as a cap reject,
    // whatever its kind.
    if (s_item_n >= kMaxItems) {
        s_reject[RJ_CAP]++;
        return;
    }
    int32_t x0, x1, y0, y1;
    uint32_t t = 0, f;
    // Matches textured quads, flat (0x2C to 0x2F) or shaded (0x3C to 0x3F); the mask ignores the
    // shading bit and the two lowest bits.
    if ((op & 0xEC) == 0x2C) {
        const bool shaded = op & 0x10;
        int32_t xs[4], ys[4];
        for (int k = 0; k < 4; ++k) {
            // A flat vertex takes two words, so positions sit at 1, 3, 5 and 7; shading adds a
            // colour word, giving 1, 4, 7 and 10.
            const uint32_t vw = w[shaded ? 1 + 3 * k : 1 + 2 * k];
            xs[k] = sext11(vw);
            ys[k] = sext11(vw >> 16);
        }
        if (!ws_axis_aligned_quad(xs, ys)) {
            s_reject[RJ_NOT_AXIS]++;
            return;
        }
        x0 = x1 = xs[0];
        y0 = y1 = ys[0];
        for (int k = 1; k < 4; ++k) {
            x0 = xs[k] < x0 ? xs[k] : x0;
            x1 = xs[k] > x1 ? xs[k] : x1;
            y0 = ys[k] < y0 ? ys[k] : y0;
            y1 = ys[k] > y1 ? ys[k] : y1;
        }
        // The texture page sits in the upper half of the second vertex's texture word. The shift
        // moves its low nine bits to bits 11 to 19, clear of the band and kind bits in the key.
        t = (w[shaded ? 5 : 4] >> 5) & 0xFF800u;
        f = 1;
    } else if (op < 0x60 || op >= 0x80) {
        s_reject[RJ_OPCODE]++;
        return;
    } else {
        const bool textured = op & 0x04;
        int32_t rw, rh;
        switch ((op >> 3) & 3) {
        case 1: rw = rh = 1; break;
        case 2: rw = rh = 8; break;
        case 3: rw = rh = 16; break;
        default: {
            // The size word follows the texture word if there is one. Textured sizes are masked
            // and untextured ones clamped: a width of 0x400 becomes 0 and is rejected when
            // textured, but 1023 when not.
            const uint32_t sz = w[textured ? 3 : 2];
            if (textured) {
                rw = (int32_t)(sz & 0x3FF);
                rh = (int32_t)((sz >> 16) & 0x1FF);
            } else {
                rw = (int32_t)((sz & 0xFFFF) > 1023 ? 1023 : (sz & 0xFFFF));
                rh = (int32_t)((sz >> 16) > 511 ? 511 : (sz >> 16));
            }
        }
        }
        if (rw == 0 || rh == 0) {
            s_reject[RJ_DEGENERATE]++;
            return;
        }
        x0 = sext11(w[1]);
        y0 = sext11(w[1] >> 16);
        x1 = x0 + rw;
        y1 = y0 + rh;
        f = 2;
    }
    const int32_t D = ws_local_viewport_base(), W = ws_disp_w(), H = ws_visible_height();
    // Drops full-screen covers and large panels, which would otherwise pull small elements into
    // their group. On a 320x240 display a panel is anything both wider than 160 and taller than
    // 60.
    if ((x0 <= D && x1 >= D + W && y0 < 1 && y1 >= H) || (x1 - x0 > W / 2 && y1 - y0 > H / 4)) {
        s_reject[RJ_TOO_BIG]++;
        return;
    }
    const int32_t yc = y0 + (int16_t)(y1 - y0) / 2;
    const uint32_t b = yc >= 0 ? (((uint32_t)yc * 43691u) >> 17) & 0xF8u : 0;
    // Upper half of word 2: the palette for textured packets, the height for untextured rectangles
    // of variable size, and 0 for two-word packets because the caller clears the array.
    const uint32_t c = (w[2] >> 16) * 0x9E3779B1u;
    // Equal keys mean a likely common family: same kind, page, palette and band. Grouping lets
    // such elements join across a wider gap.
    uint32_t key = t ^ b ^ c ^ f;
    if (key == 0) key = 1;
    Item& it = s_items[s_item_n];
    // The hash covers the same words the decoder later passes to ws_prepass_find_anchor, so a
    // changed packet can be noticed there.
    it = Item{key, x0 - D, x1 - x0, y0, y1 - y0, 0, s_item_n, source & 0x1FFFFCu,
              rank, op, n, ws_prepass_packet_guard(w, n).hash};
    s_item_n++;
}

void parse_node(uint32_t address, const uint32_t* payload, uint32_t count, uint16_t rank) {
    uint32_t t = 0;
    while (t < count) {
        const uint8_t op = (uint8_t)(payload[t] >> 24);
        const int n = gp0_command_word_count(op);
        // Ends the node at a command of unknown length, at an image upload whose data would be
        // misread as commands, or at one running past the payload. Elements already found stay.
        if (n < 1 || (op >= 0xA0 && op <= 0xBF) || t + (uint32_t)n > count) return;
        uint32_t w[12] = {};
        for (int k = 0; k < n && k < 12; ++k) w[k] = payload[t + (uint32_t)k];
        // The payload starts one word after the node header, so the command at t = 0 has source
        // address + 4.
        classify(w, (uint32_t)(n < 12 ? n : 12), address + 4u + 4u * t, rank);
        t += (uint32_t)n;
    }
}

// Keeps just the elements of the highest rank. Later list entries are drawn over earlier ones, so
// that slot is the frontmost.
void finish() {
    uint16_t top = 0;
    for (uint32_t i = 0; i < s_item_n; ++i)
        if (s_items[i].rank > top) top = s_items[i].rank;
    s_rank = top;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s_item_n; ++i) {
        const Item& it = s_items[i];
        if (it.rank != top) {
            s_reject[RJ_RANK]++;
            if (s_drop_n < 8) s_drops[s_drop_n++] = Drop{it.x, it.y, it.w, it.h, it.rank, it.opcode};
            continue;
        }
        // Compacts in place; kept never exceeds i, so no unread element is overwritten.
        s_items[kept] = it;
        s_items[kept].root = kept;
        kept++;
    }
    s_item_n = kept;
    // From 32 elements on, the screen counts as dense and all of them are centred, unless GTE game
    // mode is configured.
    s_dense = !ws_gte_game_mode_cfg && s_item_n > 31;
    for (uint32_t i = 0; i < s_item_n; ++i) {
        const Item& it = s_items[i];
        s_groups[i] = WsUiGroup{it.key, it.x, it.w, it.y, it.h, 0, i};
    }
    ws_ui_group_assign(s_groups, (int32_t)s_item_n, ws_disp_w(), s_dense);
    const int32_t base = ws_local_viewport_base();
    for (uint32_t i = 0; i < s_item_n; ++i) {
        // Groups work in viewport coordinates, so the base subtracted in classify is added back
        // here.
        s_items[i].anchor = base + s_groups[i].anchor;
        s_items[i].root = s_groups[i].root;
    }
}

const Node* find_node(uint32_t a) {
    // The cursor is tried first; after a miss the search covers the whole table and moves the
    // cursor to the match.
    if (s_cursor < s_node_n && s_nodes[s_cursor].address == a) return &s_nodes[s_cursor];
    for (uint32_t i = 0; i < s_node_n; ++i)
        if (s_nodes[i].address == a) {
            s_cursor = i;
            return &s_nodes[i];
        }
    return nullptr;
}

// Any mismatch discards the whole result, since anchors come from groups and not from single
// packets. With no items left the validators return at once, so a walk is not counted as stale
// again and again.
void drop_stale() {
    reset_result();
    s_reject[RJ_STALE]++;
}

}  // namespace

// Unlike reset_result it also clears the running totals.
void ws_prepass_empty(void) {
    reset_result();
    s_candidates = s_transforms = 0;
}

void ws_prepass_count_transform(void) { s_transforms++; }

int32_t ws_prepass_find_anchor(uint32_t source, const uint32_t* words, uint32_t count,
                               int32_t* anchor) {
    for (uint32_t i = 0; i < s_item_n; ++i) {
        const Item& it = s_items[i];
        if (it.source != source) continue;
        // The address matched, so a different length or hash means the packet was rewritten after
        // the prepass. That drops the whole snapshot, not just this element.
        if (it.words == count && ws_prepass_packet_guard(words, count).hash == it.hash) {
            if (anchor) *anchor = it.anchor;
            s_candidates++;
            return 1;
        }
        drop_stale();
        return 0;
    }
    return 0;
}

extern "C" {

int32_t ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]) {
    int32_t minx = xs[0], maxx = xs[0], miny = ys[0], maxy = ys[0];
    for (int i = 1; i < 4; ++i) {
        if (xs[i] < minx) minx = xs[i];
        if (xs[i] > maxx) maxx = xs[i];
        if (ys[i] < miny) miny = ys[i];
        if (ys[i] > maxy) maxy = ys[i];
    }
    unsigned corners = 0;
    for (int i = 0; i < 4; ++i) {
        // Each vertex must sit on a corner of the bounding box and all four corners must be taken,
        // in any order. A quad of zero width fails: its points fill just the two left corners, so
        // the mask ends at 5.
        if (xs[i] == minx && ys[i] == miny) corners |= 1;
        else if (xs[i] == maxx && ys[i] == miny) corners |= 2;
        else if (xs[i] == minx && ys[i] == maxy) corners |= 4;
        else if (xs[i] == maxx && ys[i] == maxy) corners |= 8;
        else return 0;
    }
    return corners == 15;
}

void ws_ui_group_assign(WsUiGroup* records, int32_t n, int32_t width, int32_t dense) {
    if (n <= 0 || !records || width <= 0) return;
    // Records past the table size keep the anchor and root they came with.
    if (n > (int32_t)kMaxItems) n = (int32_t)kMaxItems;
    if (dense) {
        for (int32_t i = 0; i < n; ++i) {
            // No grouping in the dense case: each record is its own root and shares the middle as
            // anchor.
            records[i].anchor = width / 2;
            records[i].root = (uint32_t)i;
        }
        return;
    }
    // Static because of their size, so calls must not overlap.
    static uint32_t parent[kMaxItems];
    static int32_t gmin[kMaxItems], gmax[kMaxItems];
    for (int32_t i = 0; i < n; ++i) parent[i] = (uint32_t)i;
    for (int32_t j = 0; j < n; ++j) {
        const WsUiGroup& a = records[j];
        for (int32_t l = j + 1; l < n; ++l) {
            const WsUiGroup& b = records[l];
            const uint32_t hg = gap(a.x, a.x + a.w, b.x, b.x + b.w);
            const uint32_t vg = gap(a.y, a.y + a.h, b.y, b.y + b.h);
            const bool overlap_x = a.x < b.x + b.w && b.x < a.x + a.w;
            // Three ways to join: stacked with at most 4 lines between, same key within 24 pixels
            // sideways, or neighbours in list order that are close both ways. Joins chain, so a
            // row of letters becomes one group even if its ends lie far apart.
            if ((overlap_x && vg <= 4) || (a.key == b.key && hg <= 24) ||
                (l == j + 1 && hg <= 24 && vg <= 4)) {
                const uint32_t rj = find_root(parent, (uint32_t)j);
                const uint32_t rl = find_root(parent, (uint32_t)l);
                if (rj != rl) parent[rl] = rj;
            }
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        gmin[i] = 0x7FFFFFFF;
        gmax[i] = (int32_t)0x80000000u;
    }
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t r = find_root(parent, (uint32_t)i);
        if (records[i].x < gmin[r]) gmin[r] = records[i].x;
        if (records[i].x + records[i].w > gmax[r]) gmax[r] = records[i].x + records[i].w;
    }
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t r = find_root(parent, (uint32_t)i);
        // s is six times the group's centre, so the tests split the width into thirds without
        // division. At width 320, a group spanning 10 to 60 gives 210 < 640 and goes left; 130 to
        // 190 gives 960 and is centred; 250 to 310 gives 1680 > 1280 and goes right.
        const int64_t s = 3ll * ((int64_t)gmin[r] + gmax[r]);
        records[i].anchor = s < 2ll * width ? 0 : (s <= 4ll * width ? width / 2 : width);
        records[i].root = r;
    }
}

void gpu_ws_prepass_linked_list(uint32_t start) {
    reset_result();
    // Reject counts and samples describe one prepass, so they restart even when the feature is
    // off.
    for (uint32_t& r : s_reject) r = 0;
    s_drop_n = 0;
    if (!ws_auto_ui_squash || !ws_squash_live()) return;
    uint32_t address = start;
    uint16_t rank = kNoRank;
    uint32_t payload[256];
    for (uint32_t visits = 0; visits < kMaxVisits; ++visits) {
        address = psx_mod_gpu_dma_resolve_address(address);
        const uint32_t header = psx_read_word(address);
        // Also ends a list that loops back on itself: the table fills up and the partial result is
        // dropped.
        if (s_node_n >= kMaxNodes) {
            s_reject[RJ_CAP]++;
            reset_result();
            return;
        }
        const uint32_t count = header >> 24;
        // The count is the header's top byte, at most 255, so it fits the 256-word buffer.
        for (uint32_t k = 0; k < count; ++k) payload[k] = psx_read_word(address + 4u + 4u * k);
        s_nodes[s_node_n++] = Node{address & 0x1FFFFCu, header, count,
                                   ws_prepass_packet_guard(payload, count).hash};
        // An empty node marks the next ordering-table slot. Payloads before the first one have no
        // rank and are recorded but not parsed.
        if (count == 0)
            rank = (uint16_t)(rank + 1);
        else if (rank != kNoRank)
            parse_node(address, payload, count, rank);
        // A link of 0xFFFFFF ends the list; the check comes after this node's payload has been
        // handled.
        if ((header & 0xFFFFFFu) == 0xFFFFFFu) {
            if (s_item_n == 0) return;
            finish();
            return;
        }
        address = header & 0xFFFFFFu;
    }
    reset_result();  // the list never ended within the visit limit
}

// Compares the header without moving the cursor, so the payload check of the same node finds it at
// once.
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header) {
    if (s_item_n == 0) return;
    const Node* nd = find_node(psx_mod_gpu_dma_resolve_address(address) & 0x1FFFFCu);
    if (!nd || nd->header != header) drop_stale();
}

void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t count) {
    if (s_item_n == 0) return;
    const uint32_t r = psx_mod_gpu_dma_resolve_address(address);
    const Node* nd = find_node(r & 0x1FFFFCu);
    bool ok = nd && nd->count == count;
    if (ok && count == 0) {
        ok = nd->hash == kWsEmptyGuardHash;
    } else if (ok) {
        uint32_t payload[256];
        // Reads the payload again from memory, because the header can be unchanged while the words
        // behind it are not.
        for (uint32_t k = 0; k < count && k < 256; ++k) payload[k] = psx_read_word(r + 4u + 4u * k);
        ok = ws_prepass_packet_guard(payload, count > 256 ? 256 : count).hash == nd->hash;
    }
    if (!ok) {
        drop_stale();
        return;
    }
    // Moves on only after a full match, which keeps lookups at one compare for an unchanged list.
    ++s_cursor;
}

void gpu_ws_begin_linked_list(void) { s_walk_rank = kNoRank; }
void gpu_ws_end_linked_list(void) { s_walk_rank = kNoRank; }
// Counts empty nodes by the prepass's rule, so the walk's rank is comparable with an item's rank.
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t count) {
    if (count == 0) s_walk_rank = (uint16_t)(s_walk_rank + 1);
}
// A rank of -1 turns into 0xFFFF, the state before any empty node.
void gpu_ws_restore_linked_list_rank(int32_t rank) { s_walk_rank = (uint16_t)rank; }
uint16_t gpu_ws_ot_rank(void) { return s_walk_rank; }

void gpu_ws_prepass_debug(WsPrepassDebug* out) {
    if (!out) return;
    out->items = s_item_n;
    out->nodes = s_node_n;
    out->rank = s_rank == kNoRank ? -1 : s_rank;
    out->dense = s_dense;
    for (int i = 0; i < RJ_N; ++i) out->rejects[i] = s_reject[i];
    out->drops = s_drop_n;
    out->candidates = s_candidates;
    out->transforms = s_transforms;
}

int32_t gpu_ws_prepass_item(uint32_t i, int32_t* x, int32_t* w, int32_t* anchor, uint32_t* root) {
    if (i >= s_item_n) return 0;
    if (x) *x = s_items[i].x;
    if (w) *w = s_items[i].w;
    if (anchor) *anchor = s_items[i].anchor;
    if (root) *root = s_items[i].root;
    return 1;
}

// Writes a fragment without outer braces, for the caller to enclose. Returns the length, or size -
// 1 if the text had to be cut.
int32_t psx_ws_ui_groups_json(char* buf, int32_t size) {
    if (!buf || size <= 0) return 0;
    int32_t len = std::snprintf(
        buf, (size_t)size,
        "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,"
        "\"join_gap\":%d,\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,"
        "\"too_big\":%u,\"cap\":%u,\"rank\":%u,\"stale\":%u},\"n\":%u,",
        ws_squash_live() ? 1 : 0, ws_auto_ui_squash, s_dense, s_rank == kNoRank ? -1 : s_rank,
        ws_local_viewport_base(), ws_disp_w(), 24, s_reject[0], s_reject[1], s_reject[2],
        s_reject[3], s_reject[4], s_reject[5], s_reject[6], s_item_n);
    // Takes over one snprintf result; on failure or truncation it sets the length to size - 1 and
    // tells the caller to stop.
    auto put = [&](int r) {
        if (r < 0 || len + r >= size) {
            len = size - 1;
            return false;
        }
        len += r;
        return true;
    };
    if (len < 0 || len >= size) return size - 1;
    if (!put(std::snprintf(buf + len, (size_t)(size - len), "\"rank_dropped\":["))) return len;
    // Leaves room for one entry and the closing text, so a small buffer ends the list early and
    // not in the middle of an entry.
    for (uint32_t i = 0; i < s_drop_n && len < size - 120; ++i) {
        const Drop& d = s_drops[i];
        if (!put(std::snprintf(buf + len, (size_t)(size - len),
                               "%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}",
                               i ? "," : "", d.opcode, d.rank, d.x, d.w, d.y, d.h)))
            return len;
    }
    if (!put(std::snprintf(buf + len, (size_t)(size - len), "],\"items\":["))) return len;
    for (uint32_t i = 0; i < s_item_n && len < size - 220; ++i) {
        const Item& it = s_items[i];
        const int32_t mid = it.y + it.h / 2;
        // Same 24-line band as in the key, shown as a plain number; family likewise repeats the
        // key's 1 for quads and 2 for rectangles.
        const unsigned band = mid < 0 ? 0u : (unsigned)((mid / 24) & 31);
        if (!put(std::snprintf(buf + len, (size_t)(size - len),
                               "%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,"
                               "\"w\":%d,\"y\":%d,\"h\":%d,\"band\":%u,\"family\":%u,"
                               "\"anchor\":%d,\"src\":\"%08x\"}",
                               i ? "," : "", i, it.opcode, it.key, it.root, it.x, it.w, it.y,
                               it.h, band, it.opcode < 0x60 ? 1u : 2u, it.anchor, it.source)))
            return len;
    }
    put(std::snprintf(buf + len, (size_t)(size - len), "]"));
    return len;
}

}  // extern "C"
