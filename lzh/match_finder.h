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
/// ones later; each is the nearest of at least its length among the places the search saw.
struct MatchTable {
    std::vector<std::uint32_t> start;
    std::vector<Match> matches;

    const Match* begin(std::size_t at) const { return matches.data() + start[at]; }
    const Match* end(std::size_t at) const { return matches.data() + start[at + 1]; }
};

/// Binary trees over the window, one per hash of three bytes, newest position at each root: the walk down from the
/// root meets, for each length, the nearest place with it first. At most `max_depth` nodes are visited a position.
MatchTable find_matches(const std::uint8_t* data, std::size_t size, int max_depth);

}  // namespace quendel::lzh
