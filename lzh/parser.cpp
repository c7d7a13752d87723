// SPDX-License-Identifier: MIT
#include "lzh/parser.h"

#include <algorithm>
#include <limits>

#include "lzh/huffman_code.h"

namespace quendel::lzh {
namespace {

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
    for (std::size_t symbol = 0; symbol < kLh5PositionSymbols; ++symbol) {
        model.position[symbol] += static_cast<std::uint32_t>(position_extra_bits(static_cast<int>(symbol)));
    }
    return model;
}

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

std::vector<Token> parse_optimal(const std::uint8_t* data, std::size_t size, const MatchTable& matches,
                                 const std::vector<CostModel>& models) {
    constexpr std::uint32_t kUnreached = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> cost(size + 1, kUnreached);
    // How each position is best reached: the token ending there.
    std::vector<Token> step(size + 1, Token{0, 0});
    cost[0] = 0;
    std::size_t next_model = 0;
    const CostModel* model = &models[0];
    for (std::size_t at = 0; at < size; ++at) {
        while (next_model < models.size() && models[next_model].start <= at) model = &models[next_model++];
        const std::uint32_t base = cost[at];
        const std::uint32_t literal = base + model->code[data[at]];
        if (literal < cost[at + 1]) {
            cost[at + 1] = literal;
            step[at + 1] = Token::literal(data[at]);
        }
        int length = format::kMinMatch;
        for (const Match* match = matches.begin(at); match != matches.end(at); ++match) {
            const std::uint32_t position =
                model->position[static_cast<std::size_t>(position_symbol(match->distance - 1u))];
            for (; length <= match->length; ++length) {
                const std::uint32_t total =
                    base + position + model->code[static_cast<std::size_t>(256 + length - format::kMinMatch)];
                std::uint32_t& there = cost[at + static_cast<std::size_t>(length)];
                if (total < there) {
                    there = total;
                    step[at + static_cast<std::size_t>(length)] = Token::match(length, match->distance);
                }
            }
        }
    }
    std::vector<Token> tokens;
    for (std::size_t at = size; at > 0;) {
        const Token token = step[at];
        tokens.push_back(token);
        at -= token.is_match() ? static_cast<std::size_t>(token.length()) : 1;
    }
    std::reverse(tokens.begin(), tokens.end());
    return tokens;
}

}  // namespace quendel::lzh
