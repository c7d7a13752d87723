// SPDX-License-Identifier: MIT
// Packing as -lh5-: a lazy parse to learn what the input's codes cost, then
// a few rounds of cheapest parses under each block's own code lengths, and
// the cheapest result written block by block.

#include <utility>

#include "lzh/bit_writer.h"
#include "lzh/block_split.h"
#include "lzh/block_writer.h"
#include "lzh/lzh.h"
#include "lzh/match_finder.h"
#include "lzh/parser.h"

namespace quendel::lzh {
namespace {

// Longer chains find a few more matches in BIOS code at a steep cost in time.
constexpr int kMaxChain = 256;
constexpr int kRounds = 4;

/// One cost model per block, each starting at the block's first byte.
std::vector<CostModel> block_models(const std::vector<Token>& tokens, const BlockPlan& plan) {
    std::vector<CostModel> models;
    std::size_t token = 0;
    std::size_t byte = 0;
    for (const std::size_t end : plan.ends) {
        TokenCounts counts;
        const std::size_t start = byte;
        for (; token < end; ++token) {
            counts.add(tokens[token]);
            byte += tokens[token].is_match() ? static_cast<std::size_t>(tokens[token].length()) : 1;
        }
        models.push_back(cost_model(counts, start));
    }
    return models;
}

}  // namespace

std::vector<std::uint8_t> encode_lh5(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    if (size == 0) return out;
    const MatchTable matches = find_matches(data, size, kMaxChain);

    std::vector<Token> tokens = parse_lazy(data, size, matches);
    BlockPlan plan = split_blocks(tokens);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<Token> tried = parse_optimal(data, size, matches, block_models(tokens, plan));
        BlockPlan tried_plan = split_blocks(tried);
        if (tried_plan.bits >= plan.bits) break;
        tokens = std::move(tried);
        plan = std::move(tried_plan);
    }

    out.reserve(static_cast<std::size_t>(plan.bits / 8 + 1));
    BitWriter bits(out);
    std::size_t begin = 0;
    for (const std::size_t end : plan.ends) {
        TokenCounts counts;
        for (std::size_t at = begin; at < end; ++at) counts.add(tokens[at]);
        BlockCode(counts).write(tokens.data() + begin, end - begin, bits);
        begin = end;
    }
    bits.flush();
    return out;
}

}  // namespace quendel::lzh
