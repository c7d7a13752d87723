// SPDX-License-Identifier: MIT
#pragma once
// Turning the input into tokens: first lazily, then the cheapest way under
// the code lengths an earlier parse gave each stretch of the input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/cancel.h"
#include "lzh/block_writer.h"
#include "lzh/match_finder.h"
#include "lzh/token.h"

namespace quendel::lzh {

/// Bits each code costs, from `start` (a byte position) on; positions include their extra bits.
struct CostModel {
    std::size_t start = 0;
    std::array<std::uint32_t, format::kCodeSymbols> code{};
    std::array<std::uint32_t, kLh5PositionSymbols> position{};
};

/// The costs under Huffman codes made for `counts`; codes that did not occur cost a little more than any that did.
CostModel cost_model(const TokenCounts& counts, std::size_t start);

/// The longest match at each position, unless the next position has a longer one.
std::vector<Token> parse_lazy(const std::uint8_t* data, std::size_t size, const MatchTable& matches);

/// What parse_optimal works in, kept from one parse to the next.
struct ParseBuffers {
    std::vector<std::uint32_t> cost;  ///< the fewest bits that reach each position
    std::vector<Token> step;          ///< the token ending there on that cheapest way
};

/// The fewest bits under `models` (sorted by start, the first at 0), into `tokens` (replaced). False, with
/// `tokens` left unset, when `cancel` stopped it.
bool parse_optimal(const std::uint8_t* data, std::size_t size, const MatchTable& matches,
                   const std::vector<CostModel>& models, ParseBuffers& buffers, std::vector<Token>& tokens,
                   const Cancel& cancel = {});

}  // namespace quendel::lzh
