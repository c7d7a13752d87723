// SPDX-License-Identifier: MIT
#pragma once
// Every earlier string each position could copy, within the -lh5- window:
// for each length reachable, the nearest place that gives it, since nearer
// positions take fewer bits.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quendel::lzh {

struct Match {
    std::uint16_t length;
    std::uint16_t distance;  ///< 1 = the byte before
};

/// The matches of all positions: those of position p are matches[start[p]] to matches[start[p + 1]], longer
/// ones later; each is the nearest the search saw of at least its length.
struct MatchTable {
    std::vector<std::uint32_t> start;
    std::vector<Match> matches;

    const Match* begin(std::size_t at) const { return matches.data() + start[at]; }
    const Match* end(std::size_t at) const { return matches.data() + start[at + 1]; }
};

/// Hash chains over the whole input; `max_chain` earlier places are tried at each position at most.
MatchTable find_matches(const std::uint8_t* data, std::size_t size, int max_chain);

}  // namespace quendel::lzh
