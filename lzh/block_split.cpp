// SPDX-License-Identifier: MIT
#include "lzh/block_split.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quendel::lzh {
namespace {

// Blocks shorter than this cannot pay for the codes they describe.
constexpr std::size_t kMinStep = 256;

// What describing a block's codes costs, roughly: the block's count, the
// code-length code and the position code (about 100 bits together), and
// about 3 bits for each literal or length in use. The real images' sizes
// move by less than 0.05% for values a third off these; 2 bits a symbol
// already cuts too many blocks.
constexpr double kBlockBits = 100;
constexpr double kUsedSymbolBits = 3;

/// n log2 n, from a table for the counts most symbols have.
class NLogN {
public:
    NLogN() {
        for (std::size_t n = 2; n < kTabled; ++n) {
            table_[n] = static_cast<float>(static_cast<double>(n) * std::log2(static_cast<double>(n)));
        }
    }
    double operator()(std::uint32_t n) const {
        return n < kTabled ? table_[n] : static_cast<double>(n) * std::log2(static_cast<double>(n));
    }

private:
    static constexpr std::size_t kTabled = 4096;
    std::array<float, kTabled> table_{};
};

/// Running counts of the symbols the tokens use at all, at each candidate place: a block's counts are a difference.
struct RunningCounts {
    std::vector<std::uint16_t> symbols;  ///< the symbols used, in order
    std::vector<std::uint32_t> counts;   ///< symbols.size() per place

    const std::uint32_t* at(std::size_t place) const { return counts.data() + place * symbols.size(); }
};

template <std::size_t N>
RunningCounts running_counts(const std::vector<TokenCounts>& before,
                             std::array<std::uint32_t, N> TokenCounts::*alphabet) {
    RunningCounts running;
    const std::array<std::uint32_t, N>& all = before.back().*alphabet;
    for (std::size_t symbol = 0; symbol < N; ++symbol) {
        if (all[symbol] != 0) running.symbols.push_back(static_cast<std::uint16_t>(symbol));
    }
    running.counts.reserve(before.size() * running.symbols.size());
    for (const TokenCounts& counts : before) {
        for (const std::uint16_t symbol : running.symbols) running.counts.push_back((counts.*alphabet)[symbol]);
    }
    return running;
}

/// Bits an ideal code spends on `total` symbols counted by `to` - `from` (n log n - sum c log c), and the
/// symbols in use.
double entropy_bits(const RunningCounts& running, std::size_t to, std::size_t from, std::uint32_t total,
                    const NLogN& n_log_n, int& used) {
    const std::uint32_t* end = running.at(to);
    const std::uint32_t* begin = running.at(from);
    double sum = 0;
    for (std::size_t i = 0; i < running.symbols.size(); ++i) {
        const std::uint32_t count = end[i] - begin[i];
        sum += n_log_n(count);
        used += count != 0;
    }
    return n_log_n(total) - sum;
}

TokenCounts difference(const TokenCounts& to, const TokenCounts& from) {
    TokenCounts counts;
    for (std::size_t i = 0; i < counts.codes.size(); ++i) counts.codes[i] = to.codes[i] - from.codes[i];
    for (std::size_t i = 0; i < counts.positions.size(); ++i) counts.positions[i] = to.positions[i] - from.positions[i];
    return counts;
}

}  // namespace

BlockPlan split_blocks(const std::vector<Token>& tokens, std::size_t max_places) {
    BlockPlan plan;
    if (tokens.empty()) return plan;
    const std::size_t step = std::min<std::size_t>(std::max(kMinStep, (tokens.size() + max_places - 1) / max_places),
                                                   format::kMaxBlockCodes);
    std::vector<std::size_t> places{0};
    for (std::size_t at = step; at < tokens.size(); at += step) places.push_back(at);
    places.push_back(tokens.size());

    // Counts of all tokens before each place, and the matches and position extra bits among them.
    std::vector<TokenCounts> before(places.size());
    std::vector<std::uint32_t> matches(places.size(), 0);
    std::vector<std::uint64_t> extra_bits(places.size(), 0);
    for (std::size_t p = 1; p < places.size(); ++p) {
        before[p] = before[p - 1];
        matches[p] = matches[p - 1];
        extra_bits[p] = extra_bits[p - 1];
        for (std::size_t at = places[p - 1]; at < places[p]; ++at) {
            const Token& token = tokens[at];
            before[p].add(token);
            if (token.is_match()) {
                ++matches[p];
                extra_bits[p] +=
                    static_cast<std::uint64_t>(position_extra_bits(static_cast<int>(position_symbol(token.offset))));
            }
        }
    }
    const RunningCounts codes = running_counts(before, &TokenCounts::codes);
    const RunningCounts positions = running_counts(before, &TokenCounts::positions);

    static const NLogN n_log_n;
    const auto estimated_bits = [&](std::size_t begin, std::size_t end) {
        int used = 0;
        double bits =
            entropy_bits(codes, end, begin, static_cast<std::uint32_t>(places[end] - places[begin]), n_log_n, used);
        bits += kUsedSymbolBits * used;
        int positions_used = 0;
        bits += entropy_bits(positions, end, begin, matches[end] - matches[begin], n_log_n, positions_used);
        return bits + static_cast<double>(extra_bits[end] - extra_bits[begin]) + kBlockBits;
    };

    std::vector<double> best(places.size(), std::numeric_limits<double>::infinity());
    std::vector<std::size_t> from(places.size(), 0);
    best[0] = 0;
    for (std::size_t end = 1; end < places.size(); ++end) {
        for (std::size_t begin = end; begin-- > 0;) {
            if (places[end] - places[begin] > static_cast<std::size_t>(format::kMaxBlockCodes)) break;
            const double bits = best[begin] + estimated_bits(begin, end);
            if (bits < best[end]) {
                best[end] = bits;
                from[end] = begin;
            }
        }
    }
    std::vector<std::size_t> chosen;
    for (std::size_t end = places.size() - 1; end > 0; end = from[end]) chosen.push_back(end);
    std::reverse(chosen.begin(), chosen.end());
    std::size_t begin = 0;
    for (const std::size_t end : chosen) {
        plan.ends.push_back(places[end]);
        plan.counts.push_back(difference(before[end], before[begin]));
        plan.bits += BlockCode(plan.counts.back()).bits();
        begin = end;
    }
    return plan;
}

}  // namespace quendel::lzh
