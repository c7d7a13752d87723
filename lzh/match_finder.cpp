// SPDX-License-Identifier: MIT
#include "lzh/match_finder.h"

#include <algorithm>
#include <cstring>

#include "lzh/format.h"

namespace quendel::lzh {
namespace {

constexpr std::size_t kWindow = std::size_t{1} << format::kLh5.window_bits;
constexpr int kHashBits = 16;
// Twice the window, so a node is not reused while its position can still be copied from.
constexpr std::size_t kNodeMask = 2 * kWindow - 1;
constexpr std::uint32_t kNone = 0xFFFFFFFF;

std::uint32_t hash3(const std::uint8_t* at) {
    const std::uint32_t key = at[0] | static_cast<std::uint32_t>(at[1]) << 8 | static_cast<std::uint32_t>(at[2]) << 16;
    return (key * 2654435761u) >> (32 - kHashBits);
}

/// How far `a` and `b` agree, from `length` (where they are known to agree up to) to at most `limit`.
std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t length, std::size_t limit) {
    // Eight bytes a step: long runs of fill and copied tables are most of the work.
    for (; length + 8 <= limit; length += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y) break;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

}  // namespace

MatchFinder::MatchFinder(const std::uint8_t* data, int max_depth)
    : data_(data),
      max_depth_(max_depth),
      head_(std::size_t{1} << kHashBits, kNone),
      tree_(2 * (kNodeMask + 1), kNone) {}

MatchTable MatchFinder::find(std::size_t from, std::size_t to, const Cancel& cancel) {
    // Looked at often enough that a stop is seen within milliseconds.
    constexpr std::size_t kCancelEvery = 1u << 16;
    MatchTable table;
    table.start.reserve(to - from + 1);
    table.matches.reserve(to - from);
    const std::uint8_t* const data = data_;
    std::vector<std::uint32_t>& head = head_;
    std::vector<std::uint32_t>& tree = tree_;
    for (std::size_t at = from; at < to; ++at) {
        if ((at - from) % kCancelEvery == kCancelEvery - 1 && cancel.raised()) {
            table.cancelled = true;
            return table;
        }
        table.start.push_back(static_cast<std::uint32_t>(table.matches.size()));
        if (to - at < static_cast<std::size_t>(format::kMinMatch)) continue;
        const std::size_t limit = std::min<std::size_t>(format::kMaxMatch, to - at);
        const std::uint8_t* here = data + at;
        const std::uint32_t hash = hash3(here);
        std::uint32_t candidate = head[hash];
        head[hash] = static_cast<std::uint32_t>(at);
        // `here` becomes the root; the walk hangs each node it passes on the side `here` sorts against it.
        // Every node below a hook shares at least that side's length with `here`.
        std::uint32_t* smaller = &tree[2 * (at & kNodeMask)];
        std::uint32_t* larger = smaller + 1;
        std::size_t smaller_length = 0;
        std::size_t larger_length = 0;
        std::size_t best = format::kMinMatch - 1;
        for (int depth = max_depth_;; --depth) {
            if (candidate == kNone || depth == 0 || at - candidate > kWindow) {
                *smaller = *larger = kNone;
                break;
            }
            std::uint32_t* node = &tree[2 * (candidate & kNodeMask)];
            const std::uint8_t* there = data + candidate;
            const std::size_t length = common_length(there, here, std::min(smaller_length, larger_length), limit);
            if (length > best) {
                best = length;
                table.matches.push_back(
                    {static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(at - candidate)});
            }
            if (length == limit) {
                // As long as a match gets: `here` takes the node's place, as the nearer of two equals.
                *smaller = node[0];
                *larger = node[1];
                break;
            }
            if (there[length] < here[length]) {
                *smaller = candidate;
                smaller = &node[1];
                candidate = *smaller;
                smaller_length = length;
            } else {
                *larger = candidate;
                larger = &node[0];
                candidate = *larger;
                larger_length = length;
            }
        }
    }
    table.start.push_back(static_cast<std::uint32_t>(table.matches.size()));
    return table;
}

MatchTable find_matches(const std::uint8_t* data, std::size_t size, int max_depth) {
    return MatchFinder(data, max_depth).find(0, size);
}

}  // namespace quendel::lzh
