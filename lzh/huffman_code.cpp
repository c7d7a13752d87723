// SPDX-License-Identifier: MIT
#include "lzh/huffman_code.h"

#include <algorithm>
#include <array>

#include "lzh/format.h"

namespace quendel::lzh {
namespace {

// This sizes the working arrays, so `count` may be at most kCodeSymbols.
constexpr std::size_t kMaxSymbols = format::kCodeSymbols;

}  // namespace

void code_lengths(const std::uint32_t* frequencies, int count, int max_length, std::uint8_t* lengths) {
    // Frequency above, symbol below: sorting the keys orders by frequency, ties by symbol.
    std::array<std::uint64_t, kMaxSymbols> keys;
    std::size_t leaves = 0;
    for (int symbol = 0; symbol < count; ++symbol) {
        lengths[symbol] = 0;
        if (frequencies[symbol] != 0) {
            keys[leaves++] = static_cast<std::uint64_t>(frequencies[symbol]) << 16 | static_cast<std::uint64_t>(symbol);
        }
    }
    if (leaves == 0) return;
    // If no symbol is used, every length stays 0. A single used symbol gets length 1 rather than a
    // length of 0.
    if (leaves == 1) {
        lengths[keys[0] & 0xFFFF] = 1;
        return;
    }
    std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(leaves));

    // Two queues: the leaves in order, and the merged nodes, which come out in order too.
    std::array<std::uint64_t, 2 * kMaxSymbols> weight;
    std::array<std::uint16_t, 2 * kMaxSymbols> parent;
    for (std::size_t i = 0; i < leaves; ++i) weight[i] = keys[i] >> 16;
    std::size_t next_leaf = 0;
    std::size_t next_node = leaves;
    std::size_t made = leaves;
    // This takes the lighter head of the two queues, a leaf on ties. Merged nodes come out in
    // order of weight, so both queues stay sorted and no heap is needed.
    const auto take = [&]() {
        if (next_leaf < leaves && (next_node >= made || weight[next_leaf] <= weight[next_node])) return next_leaf++;
        return next_node++;
    };
    while (made < 2 * leaves - 1) {
        const std::size_t a = take();
        const std::size_t b = take();
        weight[made] = weight[a] + weight[b];
        // Leaves have indices 0 to leaves-1 in key order; merged nodes follow them, and the root
        // comes last.
        parent[a] = parent[b] = static_cast<std::uint16_t>(made);
        ++made;
    }
    std::array<std::uint16_t, 2 * kMaxSymbols> depth;
    std::array<int, kMaxSymbols + 1> at_length{};
    depth[2 * leaves - 2] = 0;
    int deepest = 0;
    // Every parent has a higher index than its children, so walking down from the root sets each
    // parent's depth before its children's.
    for (std::size_t node = 2 * leaves - 2; node-- > 0;) {
        depth[node] = static_cast<std::uint16_t>(depth[parent[node]] + 1);
        if (node < leaves) {
            ++at_length[depth[node]];
            deepest = std::max<int>(deepest, depth[node]);
        }
    }

    // Too deep: move leaves up in pairs while the code stays complete (JPEG's way).
    for (int length = deepest; length > max_length; --length) {
        while (at_length[static_cast<std::size_t>(length)] > 0) {
            // The search starts two lengths up and goes further up until a length has a leaf to
            // split.
            int shorter = length - 2;
            while (at_length[static_cast<std::size_t>(shorter)] == 0) --shorter;
            // One leaf takes its pair's parent place at length-1; the other joins a leaf at
            // `shorter`, which becomes their parent. Kraft's sum is unchanged: for lengths 18 and
            // 15, -2/2^18 + 1/2^17 + 2/2^16 - 1/2^15 = 0.
            at_length[static_cast<std::size_t>(length)] -= 2;
            at_length[static_cast<std::size_t>(length - 1)] += 1;
            at_length[static_cast<std::size_t>(shorter + 1)] += 2;
            at_length[static_cast<std::size_t>(shorter)] -= 1;
        }
    }
    // The most frequent symbols take the shortest codes.
    std::size_t from = leaves;
    for (int length = 1; length <= std::min(deepest, max_length); ++length) {
        for (int n = at_length[static_cast<std::size_t>(length)]; n > 0; --n) {
            // keys runs from rarest to most frequent, so taking from its end hands out the
            // shortest lengths first. Only the tree's count of leaves per length is kept, not
            // which leaf sat where.
            lengths[keys[--from] & 0xFFFF] = static_cast<std::uint8_t>(length);
        }
    }
}

void canonical_codes(const std::uint8_t* lengths, int count, std::uint16_t* codes) {
    int at_length[format::kMaxCodeLength + 1] = {};
    for (int symbol = 0; symbol < count; ++symbol) ++at_length[lengths[symbol]];
    std::uint32_t next[format::kMaxCodeLength + 2] = {};
    std::uint32_t code = 0;
    for (int length = 1; length <= format::kMaxCodeLength; ++length) {
        next[length] = code;
        // This is the canonical order DecodeTable::build uses, so its decoding matches these
        // codes. Within a length, symbols take consecutive codes in symbol order, and unused
        // symbols get 0.
        code = (code + static_cast<std::uint32_t>(at_length[length])) << 1;
    }
    for (int symbol = 0; symbol < count; ++symbol) {
        codes[symbol] = lengths[symbol] == 0 ? 0 : static_cast<std::uint16_t>(next[lengths[symbol]]++);
    }
}

}  // namespace quendel::lzh
