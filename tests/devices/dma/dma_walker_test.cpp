// Linked-list walker of DMA channel 2, driven through a fake operation table: timing per
// guest cycle, emission order, node limit, cancel and resumption from a copied state.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "devices/dma/gpu_dma.h"

namespace {

// One word handed to the emit callback. The cycle is the fake's own clock at that moment, so words
// sent out in one multi-cycle advance share a stamp.
struct Emitted {
    uint32_t addr, word;
    uint64_t cycle;
};

// Sparse guest memory plus a log of what the callbacks were told. It holds no pointers, so copying
// it forks memory, logs and clock together, which the chunking and resumption tests depend on.
struct Fake {
    std::map<uint32_t, uint32_t> mem;
    std::vector<Emitted> emitted;
    std::vector<uint32_t> headers;
    std::vector<std::pair<uint32_t, uint32_t>> begins;
    std::vector<int> completes;
    uint32_t reads = 0;
    uint64_t now = 0;
    bool emit_nodes = true;
    // The default lies outside the 24 bits a link can carry, so no address in a list matches it
    // and aliasing is off.
    uint32_t alias_from = 0xFFFFFFFFu, alias_to = 0;
};


// The alias is compared before masking. Masked first, 0xF00000 would become 0x100000 and could no
// longer be told apart from ordinary RAM.
uint32_t f_resolve(void* ctx, uint32_t a) {
    Fake* f = static_cast<Fake*>(ctx);
    if (a == f->alias_from) return f->alias_to;
    return a & 0x1FFFFC;
}
// Unset memory reads as zero, and those reads are counted too, so a stray payload fetch shows up
// in the total.
uint32_t f_read(void* ctx, uint32_t a) {
    Fake* f = static_cast<Fake*>(ctx);
    f->reads++;
    auto it = f->mem.find(a);
    return it == f->mem.end() ? 0 : it->second;
}
void f_observe(void* ctx, uint32_t, uint32_t h) { static_cast<Fake*>(ctx)->headers.push_back(h); }
// The return value tells the walker whether to emit the node's words. With 0 they are neither read
// nor emitted, but their cycles still pass.
int f_begin(void* ctx, uint32_t a, uint32_t n) {
    Fake* f = static_cast<Fake*>(ctx);
    f->begins.emplace_back(a, n);
    return f->emit_nodes ? 1 : 0;
}
void f_emit(void* ctx, uint32_t a, uint32_t w) {
    Fake* f = static_cast<Fake*>(ctx);
    f->emitted.push_back(Emitted{a, w, f->now});
}
void f_complete(void* ctx, int aborted) { static_cast<Fake*>(ctx)->completes.push_back(aborted); }

// Positional initialisation: the order must follow the fields of the operation table.
const GpuLinkedListOps kOps = {f_resolve, f_read, f_observe, f_begin, f_emit, f_complete};

// Node at addr with the given payload words, linking to next.
void node(Fake& f, uint32_t addr, std::vector<uint32_t> words, uint32_t next) {
    // The word count goes in the top byte and the link in the low 24 bits: three words linking to
    // 0x2000 give 0x03002000. A node can hold at most 255 words, as a larger count would lose its
    // upper bits in the shift.
    f.mem[addr] = (static_cast<uint32_t>(words.size()) << 24) | (next & 0xFFFFFF);
    for (size_t i = 0; i < words.size(); i++) f.mem[addr + 4 + 4 * static_cast<uint32_t>(i)] = words[i];
}

// Advances one cycle at a time until the walk ends; returns the cycle it ended in.
uint64_t run_stepwise(GpuLinkedListWalker& w, Fake& f, uint64_t limit = 100000) {
    // The limit turns a walk that never ends into a wrong return value instead of a hang. The
    // clock moves before the advance, so a word is stamped with the cycle that produced it.
    while (w.active && f.now < limit) {
        f.now++;
        dma_gpu_ll_advance(&w, 1, &kOps, &f);
    }
    return f.now;
}

TEST(DmaWalker, EmptyListCompletesOneCycleAfterStart) {
    Fake f;
    // Count 0 and link 0xFFFFFF, the end marker: the shortest possible list.
    f.mem[0x100] = 0x00FFFFFF;
    GpuLinkedListWalker w;
    dma_gpu_ll_start(&w, 0x100, DMA_GPU_LL_NODE_LIMIT);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 1u);
    EXPECT_EQ(run_stepwise(w, f), 1u);
    EXPECT_EQ(f.completes, std::vector<int>{0});
    // The first empty node gives rank 0, so the rank is a zero-based index and not a count.
    EXPECT_EQ(w.rank, 0);
    EXPECT_EQ(w.active, 0);
    // An inactive walker has no next event and reports the largest value, so a caller taking a
    // minimum over devices is not held back by it.
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 0xFFFFFFFFu);
    ASSERT_EQ(f.begins.size(), 1u);
    // An empty node is announced as well, with a word count of 0.
    EXPECT_EQ(f.begins[0], std::make_pair(0x100u, 0u));
}

TEST(DmaWalker, NodeCostsItsWordsPlusOne) {
    Fake f;
    node(f, 0x1000, {0xA, 0xB, 0xC}, 0x2000);
    node(f, 0x2000, {}, 0xFFFFFF);
    GpuLinkedListWalker w;
    dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
    // The walker is told only how many cycles to run. The clock is set by hand so that the fake
    // can stamp its log.
    f.now = 1;
    dma_gpu_ll_advance(&w, 1, &kOps, &f);  // header, and the node begins in the same cycle
    EXPECT_EQ(f.headers.size(), 1u);
    EXPECT_EQ(f.begins.size(), 1u);
    EXPECT_TRUE(f.emitted.empty());
    f.now = 4;
    dma_gpu_ll_advance(&w, 3, &kOps, &f);
    ASSERT_EQ(f.emitted.size(), 3u);
    EXPECT_EQ(f.emitted[0].word, 0xAu);
    EXPECT_EQ(f.emitted[0].addr, 0x1004u);
    EXPECT_EQ(f.emitted[2].word, 0xCu);
    EXPECT_EQ(f.emitted[2].addr, 0x100Cu);
    EXPECT_TRUE(f.completes.empty());
    // All three words are out, but the end header needs a cycle of its own before the list
    // completes.
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 1u);
    f.now = 5;
    dma_gpu_ll_advance(&w, 1, &kOps, &f);  // end header
    EXPECT_EQ(f.completes, std::vector<int>{0});
    // The empty last node counts: two nodes, and two headers plus three words make five steps.
    EXPECT_EQ(w.nodes, 2u);
    EXPECT_EQ(w.steps, 5u);

    // One cycle per step: the words come out at cycles 2, 3, 4.
    Fake g;
    node(g, 0x1000, {0xA, 0xB, 0xC}, 0x2000);
    node(g, 0x2000, {}, 0xFFFFFF);
    // The same walker is started again after a finished walk, so start must reset its counters and
    // phase.
    dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
    EXPECT_EQ(run_stepwise(w, g), 5u);
    ASSERT_EQ(g.emitted.size(), 3u);
    EXPECT_EQ(g.emitted[0].cycle, 2u);
    EXPECT_EQ(g.emitted[1].cycle, 3u);
    EXPECT_EQ(g.emitted[2].cycle, 4u);
}

TEST(DmaWalker, LeftoverCyclesAreNotUsed) {
    Fake f;
    node(f, 0x1000, {1, 2}, 0xFFFFFF);
    GpuLinkedListWalker w;
    dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
    // The walk needs 3 of the 1000 cycles: one header and two words. The other 997 are dropped,
    // which the zero wait below confirms.
    dma_gpu_ll_advance(&w, 1000, &kOps, &f);
    EXPECT_EQ(f.emitted.size(), 2u);
    EXPECT_EQ(f.completes.size(), 1u);
    EXPECT_EQ(w.wait, 0u);
    dma_gpu_ll_advance(&w, 1000, &kOps, &f);  // inactive: nothing more
    EXPECT_EQ(f.completes.size(), 1u);
}

TEST(DmaWalker, ChunkedAdvanceMatchesStepwiseAndTotals) {
    // A random ordering table: slots (empty nodes) with primitives hanging off some of them.
    std::mt19937 rng(7);
    // Never walked itself. Each run works on a copy, so it begins with empty logs and a clock at
    // 0.
    Fake base;
    uint32_t expected_cycles = 0;
    int empty_nodes = 0;
    std::vector<uint32_t> expected_words;
    uint32_t addr = 0x8000;
    const int nodes = 60;
    for (int i = 0; i < nodes; i++) {
        const uint32_t next = i + 1 == nodes ? 0xFFFFFF : addr + 0x100;
        // About a third of the nodes are empty, the rest hold 1 to 12 words. Even the longest
        // takes 52 bytes with its header and fits the 0x100 spacing.
        const uint32_t n = rng() % 3 == 0 ? 0 : 1 + rng() % 12;
        std::vector<uint32_t> words;
        for (uint32_t k = 0; k < n; k++) words.push_back(static_cast<uint32_t>(rng()));
        node(base, addr, words, next);
        expected_words.insert(expected_words.end(), words.begin(), words.end());
        // One cycle for the header and one for each word.
        expected_cycles += n + 1;
        if (n == 0) empty_nodes++;
        addr = next;
    }
    Fake a = base;
    GpuLinkedListWalker w;
    dma_gpu_ll_start(&w, 0x8000, DMA_GPU_LL_NODE_LIMIT);
    EXPECT_EQ(run_stepwise(w, a), expected_cycles);
    ASSERT_EQ(a.emitted.size(), expected_words.size());
    for (size_t i = 0; i < expected_words.size(); i++) EXPECT_EQ(a.emitted[i].word, expected_words[i]);
    // Ranks start at 0, so the last empty node has the number of empty nodes minus one.
    EXPECT_EQ(w.rank, empty_nodes - 1);

    for (int trial = 0; trial < 20; trial++) {
        Fake b = base;
        dma_gpu_ll_start(&w, 0x8000, DMA_GPU_LL_NODE_LIMIT);
        while (w.active) {
            // Chunks of 1 to 9 cycles. The generator runs on between trials, so they cut the same
            // list at different places.
            const uint32_t k = 1 + rng() % 9;
            // A distance of 0 on an active walker would leave a caller that steps from event to
            // event stuck.
            ASSERT_GE(dma_gpu_ll_cycles_to_event(&w), 1u);
            b.now += k;
            dma_gpu_ll_advance(&w, k, &kOps, &b);
        }
        ASSERT_EQ(b.emitted.size(), a.emitted.size());
        for (size_t i = 0; i < a.emitted.size(); i++) {
            // Each word is emitted within the chunk that contains its stepwise cycle.
            ASSERT_EQ(b.emitted[i].word, a.emitted[i].word);
            ASSERT_GE(b.emitted[i].cycle, a.emitted[i].cycle);
            // A word is stamped with the end of its chunk. Due at cycle 10 in a chunk covering 8
            // to 16, it gets 16; the lag is at most 8.
            ASSERT_LT(b.emitted[i].cycle, a.emitted[i].cycle + 9);
        }
        EXPECT_EQ(b.completes, std::vector<int>{0});
    }
}

TEST(DmaWalker, SkippedNodesStillCostTheirWords) {
    Fake f;
    f.emit_nodes = false;
    node(f, 0x1000, {1, 2, 3, 4}, 0xFFFFFF);
    GpuLinkedListWalker w;
    dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
    EXPECT_EQ(run_stepwise(w, f), 5u);
    EXPECT_TRUE(f.emitted.empty());
    EXPECT_EQ(f.reads, 1u);  // only the header
    EXPECT_EQ(w.steps, 5u);
}

TEST(DmaWalker, CancelNeverCompletes) {
    Fake f;
    node(f, 0x1000, {1, 2, 3}, 0xFFFFFF);
    GpuLinkedListWalker w;
    dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
    // Two cycles cover the header and the first word, so one word is out when the walk is
    // cancelled.
    dma_gpu_ll_advance(&w, 2, &kOps, &f);
    dma_gpu_ll_cancel(&w);
    EXPECT_EQ(w.active, 0);
    dma_gpu_ll_advance(&w, 100, &kOps, &f);
    EXPECT_TRUE(f.completes.empty());
    EXPECT_EQ(f.emitted.size(), 1u);
}

TEST(DmaWalker, LoopingListStopsAtTheNodeLimit) {
    Fake f;
    node(f, 0x1000, {0x55}, 0x1000);  // points at itself
    GpuLinkedListWalker w;
    dma_gpu_ll_start(&w, 0x1000, 5);
    // Five nodes of two cycles each, then the sixth header step aborts.
    EXPECT_EQ(run_stepwise(w, f), 11u);
    EXPECT_EQ(f.completes, std::vector<int>{1});
    EXPECT_EQ(w.aborted, 1);
    // The aborting step does not count as a node, so the count stays at the limit.
    EXPECT_EQ(w.nodes, 5u);
    EXPECT_EQ(f.emitted.size(), 5u);
    EXPECT_EQ(w.current, 0x1000u);
}

TEST(DmaWalker, InvalidPhaseAborts) {
    Fake f;
    GpuLinkedListWalker w;
    dma_gpu_ll_start(&w, 0x1000, 5);
    // The list is never reached: a phase the walker does not know ends the walk in one cycle and
    // reports it as aborted.
    w.phase = 7;
    dma_gpu_ll_advance(&w, 1, &kOps, &f);
    EXPECT_EQ(f.completes, std::vector<int>{1});
    EXPECT_EQ(w.active, 0);
}

TEST(DmaWalker, MissingOperations) {
    Fake f;
    node(f, 0x1000, {1}, 0xFFFFFF);
    GpuLinkedListWalker w;
    // The first three advances below must leave the walker as start left it: no table, no read
    // operation, and no cycles.
    dma_gpu_ll_start(&w, 0x1000, 5);
    dma_gpu_ll_advance(&w, 10, nullptr, &f);
    GpuLinkedListOps no_read = kOps;
    no_read.read_word = nullptr;
    dma_gpu_ll_advance(&w, 10, &no_read, &f);
    dma_gpu_ll_advance(&w, 0, &kOps, &f);
    EXPECT_EQ(w.wait, 1u);  // nothing ran
    EXPECT_EQ(w.nodes, 0u);
    // Only read_word: addresses kept, nodes emitted to nobody, no completion call.
    GpuLinkedListOps only_read = {nullptr, f_read, nullptr, nullptr, nullptr, nullptr};
    dma_gpu_ll_advance(&w, 10, &only_read, &f);
    EXPECT_EQ(w.active, 0);
    // One header and one word were stepped through although nobody received them.
    EXPECT_EQ(w.steps, 2u);
    EXPECT_TRUE(f.completes.empty());
}

TEST(DmaWalker, AddressesGoThroughResolve) {
    Fake f;
    f.alias_from = 0x00F00000;  // a mod-provided node stored elsewhere
    f.alias_to = 0x3000;
    // The link holds the address before resolution. The walker must resolve it to find the node at
    // 0x3000 and then number the payload from there, giving 0x3004.
    node(f, 0x1000, {}, 0xF00000);
    node(f, 0x3000, {0x77}, 0xFFFFFF);
    GpuLinkedListWalker w;
    dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
    run_stepwise(w, f);
    ASSERT_EQ(f.emitted.size(), 1u);
    EXPECT_EQ(f.emitted[0].word, 0x77u);
    EXPECT_EQ(f.emitted[0].addr, 0x3004u);
}

TEST(DmaWalker, CopiedStateResumesAtTheSameStep) {
    Fake f;
    node(f, 0x1000, {1, 2, 3}, 0x2000);
    node(f, 0x2000, {4, 5}, 0xFFFFFF);
    GpuLinkedListWalker w;
    dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
    f.now = 3;
    // Three cycles stop inside the first node, after its header and two of its three words.
    dma_gpu_ll_advance(&w, 3, &kOps, &f);
    // Plain assignment is enough to save a walk, since operations and context are passed in with
    // each advance.
    const GpuLinkedListWalker saved = w;
    // The fake is forked at the same moment, so both logs share the first two words and both
    // clocks continue from 3.
    Fake g = f;
    run_stepwise(w, f);
    GpuLinkedListWalker r = saved;
    run_stepwise(r, g);
    ASSERT_EQ(f.emitted.size(), g.emitted.size());
    for (size_t i = 0; i < f.emitted.size(); i++) {
        EXPECT_EQ(f.emitted[i].word, g.emitted[i].word);
        EXPECT_EQ(f.emitted[i].cycle, g.emitted[i].cycle);
    }
    // Four cycles for the first node and three for the second.
    EXPECT_EQ(f.now, 7u);
}

}  // namespace
