// SPDX-License-Identifier: MIT
#include "lzh/parser.h"

#include <algorithm>
#include <limits>

#include "lzh/huffman_code.h"

namespace quendel::lzh {
namespace {

// A match this long is taken as it is: the positions inside it are not
// tried. The real modules pack 0.01% larger with 128 than with no limit, and
// long runs (0xFF fill, tables of zeros) stop costing a step per length.
constexpr int kNiceLength = 128;

// Bit costs are the Huffman lengths built for the counts. An unused code costs two bits past the
// longest used one, up to format::kMaxCodeLength: with 9 as the longest, it costs 11, so the parse
// can still pick it but prefers codes in use.
template <std::size_t N>
void costs_of(const std::array<std::uint32_t, N>& counts, std::array<std::uint32_t, N>& costs) {
    std::array<std::uint8_t, N> lengths{};
    code_lengths(counts.data(), static_cast<int>(N), format::kMaxCodeLength, lengths.data());
    std::uint32_t longest = *std::max_element(lengths.begin(), lengths.end());
    const std::uint32_t unused = std::min<std::uint32_t>(longest + 2, format::kMaxCodeLength);
    for (std::size_t symbol = 0; symbol < N; ++symbol) costs[symbol] = lengths[symbol] != 0 ? lengths[symbol] : unused;
}

}  // namespace

CostModel cost_model(const TokenCounts& counts, std::size_t start) {
    CostModel model;
    model.start = start;
    costs_of(counts.codes, model.code);
    costs_of(counts.positions, model.position);
    // Each position code's cost gains the extra bits that follow it: offset 299 (distance 300) is
    // 9 bits long, so symbol 9 costs its code plus 8 more.
    for (std::size_t symbol = 0; symbol < kLh5PositionSymbols; ++symbol) {
        model.position[symbol] += static_cast<std::uint32_t>(position_extra_bits(static_cast<int>(symbol)));
    }
    return model;
}

// The longest match here (the last in its list) is taken unless the next position's longest is
// strictly longer; then a literal goes out and the next position decides. Past the end counts as
// no match.
std::vector<Token> parse_lazy(const std::uint8_t* data, std::size_t size, const MatchTable& matches) {
    std::vector<Token> tokens;
    const auto longest = [&](std::size_t at) {
        return at < size && matches.begin(at) != matches.end(at) ? *(matches.end(at) - 1) : Match{0, 0};
    };
    for (std::size_t at = 0; at < size;) {
        const Match here = longest(at);
        if (here.length >= format::kMinMatch && longest(at + 1).length <= here.length) {
            tokens.push_back(Token::match(here.length, here.distance));
            at += here.length;
        } else {
            tokens.push_back(Token::literal(data[at]));
            ++at;
        }
    }
    return tokens;
}

// A shortest path over byte positions: cost[p] is the fewest bits covering the first p bytes, and
// each visited position offers a literal and every match length under the model in force there.
bool parse_optimal(const std::uint8_t* data, std::size_t size, const MatchTable& matches,
                   const std::vector<CostModel>& models, ParseBuffers& buffers, std::vector<Token>& tokens,
                   const Cancel& cancel) {
    // Looked at often enough that a stop is seen within milliseconds.
    constexpr std::size_t kCancelEvery = 1u << 16;
    std::size_t next_check = kCancelEvery;
    constexpr std::uint32_t kUnreached = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t>& cost = buffers.cost;
    std::vector<Token>& step = buffers.step;
    cost.assign(size + 1, kUnreached);
    step.resize(size + 1);
    cost[0] = 0;
    const auto reach = [&](std::size_t to, std::uint32_t bits, Token token) {
        if (bits < cost[to]) {
            cost[to] = bits;
            step[to] = token;
        }
    };
    std::size_t next_model = 0;
    const CostModel* model = &models[0];
    for (std::size_t at = 0; at < size; ++at) {
        if (at >= next_check) {
            if (cancel.raised()) return false;
            next_check = at + kCancelEvery;
        }
        while (next_model < models.size() && models[next_model].start <= at) model = &models[next_model++];
        // Only visited positions relax others, and each was reached first, so base is never
        // unreached and the walk back meets visited positions alone.
        const std::uint32_t base = cost[at];
        reach(at + 1, base + model->code[data[at]], Token::literal(data[at]));
        const Match* const first = matches.begin(at);
        const Match* const last = matches.end(at);
        if (first == last) continue;
        if ((last - 1)->length >= kNiceLength) {
            // Taken whole, and no position inside it is tried.
            const Match match = *(last - 1);
            const Token token = Token::match(match.length, match.distance);
            reach(at + match.length, base + model->position[position_symbol(token.offset)] + model->code[token.symbol],
                  token);
            // The loop's own increment then lands exactly at the match's end.
            at += match.length - 1u;
            continue;
        }
        // Lengths run on across the list: each match, nearest first, covers the lengths above the
        // previous one up to its own. With (4, distance 10) then (7, distance 200), lengths 3 to 4
        // are priced at distance 10 and 5 to 7 at distance 200.
        int length = format::kMinMatch;
        for (const Match* match = first; match != last; ++match) {
            const std::uint32_t position = base + model->position[position_symbol(match->distance - 1u)];
            for (; length <= match->length; ++length) {
                const Token token = Token::match(length, match->distance);
                reach(at + static_cast<std::size_t>(length), position + model->code[token.symbol], token);
            }
        }
    }
    tokens.clear();
    // Each step back skips its token's length; the tokens come out last first, hence the reverse.
    for (std::size_t at = size; at > 0;) {
        const Token token = step[at];
        tokens.push_back(token);
        at -= token.is_match() ? static_cast<std::size_t>(token.length()) : 1;
    }
    std::reverse(tokens.begin(), tokens.end());
    return true;
}

}  // namespace quendel::lzh
