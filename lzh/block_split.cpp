// SPDX-License-Identifier: MIT
#include "lzh/block_split.h"

#include <algorithm>
#include <limits>

#include "lzh/block_writer.h"

namespace quendel::lzh {
namespace {

// More places cost time (every pair is priced) for little gain.
constexpr std::size_t kMaxPlaces = 64;
constexpr std::size_t kMinStep = 256;

TokenCounts difference(const TokenCounts& to, const TokenCounts& from) {
    TokenCounts counts;
    for (std::size_t i = 0; i < counts.codes.size(); ++i) counts.codes[i] = to.codes[i] - from.codes[i];
    for (std::size_t i = 0; i < counts.positions.size(); ++i) counts.positions[i] = to.positions[i] - from.positions[i];
    return counts;
}

}  // namespace

BlockPlan split_blocks(const std::vector<Token>& tokens) {
    BlockPlan plan;
    if (tokens.empty()) return plan;
    const std::size_t step = std::min<std::size_t>(std::max(kMinStep, (tokens.size() + kMaxPlaces - 1) / kMaxPlaces),
                                                   format::kMaxBlockCodes);
    std::vector<std::size_t> places{0};
    for (std::size_t at = step; at < tokens.size(); at += step) places.push_back(at);
    places.push_back(tokens.size());

    // Counts of all tokens before each place, so a block's counts are a difference.
    std::vector<TokenCounts> before(places.size());
    TokenCounts running;
    for (std::size_t p = 1; p < places.size(); ++p) {
        for (std::size_t at = places[p - 1]; at < places[p]; ++at) running.add(tokens[at]);
        before[p] = running;
    }

    constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> best(places.size(), kNone);
    std::vector<std::size_t> from(places.size(), 0);
    best[0] = 0;
    for (std::size_t end = 1; end < places.size(); ++end) {
        for (std::size_t begin = end; begin-- > 0;) {
            if (places[end] - places[begin] > static_cast<std::size_t>(format::kMaxBlockCodes)) break;
            const std::uint64_t bits = best[begin] + BlockCode(difference(before[end], before[begin])).bits();
            if (bits < best[end]) {
                best[end] = bits;
                from[end] = begin;
            }
        }
    }
    plan.bits = best.back();
    for (std::size_t end = places.size() - 1; end > 0; end = from[end]) plan.ends.push_back(places[end]);
    std::reverse(plan.ends.begin(), plan.ends.end());
    return plan;
}

}  // namespace quendel::lzh
