// SPDX-License-Identifier: MIT
#pragma once
// Every earlier string each position could copy, within the -lh5- window:
// for each length reachable, the nearest place that gives it, since nearer
// positions take fewer bits.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/cancel.h"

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
    bool cancelled = false;  ///< stopped short by the cancel flag

    const Match* begin(std::size_t at) const { return matches.data() + start[at]; }
    const Match* end(std::size_t at) const { return matches.data() + start[at + 1]; }
};

/// Binary trees over the window, one per hash of three bytes, newest position at each root: the walk down from the
/// root meets, for each length, the nearest place with it first. At most `max_depth` nodes are visited a position.
/// The input is taken a stretch at a time, each after the one before, so only a stretch's matches are kept while
/// every match can still reach back a whole window.
class MatchFinder {
public:
    MatchFinder(const std::uint8_t* data, int max_depth);
    /// The matches of positions [from, to), indexed from `from`, none reaching past `to`; stops short when `cancel`
    /// is raised.
    MatchTable find(std::size_t from, std::size_t to, const Cancel& cancel = {});

private:
    const std::uint8_t* data_;
    int max_depth_;
    std::vector<std::uint32_t> head_;
    std::vector<std::uint32_t> tree_;
};

/// Every match of `size` bytes at once.
MatchTable find_matches(const std::uint8_t* data, std::size_t size, int max_depth);

}  // namespace quendel::lzh
