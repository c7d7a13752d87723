// SPDX-License-Identifier: MIT
#include "lzh/match_finder.h"

#include <algorithm>

#include "lzh/format.h"

namespace quendel::lzh {
namespace {

constexpr int kWindow = 1 << format::kLh5.window_bits;
constexpr int kHashBits = 15;
// Twice the window, so a slot is not reused while its position can still be copied from.
constexpr std::size_t kChainMask = 2 * kWindow - 1;

std::uint32_t hash3(const std::uint8_t* at) {
    const std::uint32_t key = at[0] | static_cast<std::uint32_t>(at[1]) << 8 | static_cast<std::uint32_t>(at[2]) << 16;
    return (key * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

MatchTable find_matches(const std::uint8_t* data, std::size_t size, int max_chain) {
    MatchTable table;
    table.start.reserve(size + 1);
    std::vector<std::int64_t> head(std::size_t{1} << kHashBits, -1);
    std::vector<std::int64_t> previous(kChainMask + 1, -1);
    for (std::size_t at = 0; at < size; ++at) {
        table.start.push_back(static_cast<std::uint32_t>(table.matches.size()));
        if (size - at < static_cast<std::size_t>(format::kMinMatch)) continue;
        const std::size_t limit = std::min<std::size_t>(format::kMaxMatch, size - at);
        const std::uint8_t* here = data + at;
        const std::uint32_t hash = hash3(here);
        std::size_t best = format::kMinMatch - 1;
        std::int64_t candidate = head[hash];
        for (int tries = max_chain; candidate >= 0 && tries > 0; --tries) {
            const std::size_t distance = at - static_cast<std::size_t>(candidate);
            if (distance > static_cast<std::size_t>(kWindow)) break;
            const std::uint8_t* there = data + candidate;
            if (there[best] == here[best] && there[0] == here[0]) {
                std::size_t length = 0;
                while (length < limit && there[length] == here[length]) ++length;
                if (length > best) {
                    best = length;
                    table.matches.push_back({static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)});
                    if (length == limit) break;
                }
            }
            const std::int64_t next = previous[static_cast<std::size_t>(candidate) & kChainMask];
            if (next >= candidate) break;
            candidate = next;
        }
        previous[at & kChainMask] = head[hash];
        head[hash] = static_cast<std::int64_t>(at);
    }
    table.start.push_back(static_cast<std::uint32_t>(table.matches.size()));
    return table;
}

}  // namespace quendel::lzh
