// SPDX-License-Identifier: MIT
// Packing as -lh5-.
//
// What -lh5- allows: an 8 KiB window, matches of 3 to 256 bytes, and blocks
// of up to 65535 codes, each with its own Huffman codes for literals and
// lengths (one alphabet) and for positions (their bit lengths), described in
// the block's head. A BIOS module is about 64 to 256 KiB of x86 code, tables
// and runs of fill bytes; the tools that built the images packed it with a
// lazy parse. Ours must come out no larger on every real image, at a cost
// near that of examining the whole image, which unpacks every module.
//
// How, in order:
// 1. Matches (match_finder.cpp): binary trees over the window, one per hash
//    of three bytes, kMaxDepth nodes visited a position. Each position gets
//    every length it can reach, with the nearest place for each: nearer
//    places have shorter position codes. Unlike hash chains, the trees find
//    the nearest of every length without walking every earlier place that
//    shares three bytes, which in fill and tables are many.
// 2. A lazy parse (parser.cpp): the longest match, unless the next position
//    has a longer one. It is not what gets written; it shows what the
//    input's codes cost, stretch by stretch.
// 3. Its blocks (block_split.cpp), cut at kLazyPlaces candidate places by
//    an entropy estimate, give one cost model per block: code lengths from
//    real Huffman codes of the block's counts.
// 4. The cheapest parse under those models (parser.cpp): a shortest path
//    over positions, each literal and each length of each match an edge
//    priced in the bits of its block's codes. Matches of kNiceLength or
//    more are taken whole without trying the positions inside them.
// 5. Its blocks, cut at kPlaces candidate places, are written with codes
//    made for each. Where the cheapest parse came out no smaller than the
//    lazy one (short inputs), the lazy one is written.
//
// The input goes through all of this kSegment bytes at a time, the match
// trees carried on so matches still reach a whole window back: memory is
// that of one segment however large a crafted module unpacks, and a cancel
// is seen within a segment's step. Every real module is one segment.
//
// Open bytes (Lh5Packing): the routine's bytes, which --check asks about for
// each divider, are kept literals that no match copies, so one parse and cut
// of the unpatched module serve every value they take; only the Huffman
// codes of their segment's blocks are made again for each. --repack packs
// the same way, so it writes what --check described, and no patched copy of
// a module is ever made.
//
// What each constant buys, measured on the largest -lh5- module of every
// real image (77 modules, sizes against the images' own packing):
// - kRounds = 1: the cheapest parse under the lazy parse's codes packs to
//   0.9886 of the images overall (worst 0.9916); the lazy parse alone to
//   0.9970 (worst 1.0086, larger than the image). Parsing again under the
//   new parse's own codes gains 0.07% in a second round, less in later
//   ones, and each costs a parse and a cut.
// - kPlaces = 64: pricing costs the square of the places; 32 places lose
//   0.06%, 96 gain 0.02%. kLazyPlaces = 16 costs 0.01% against 64, since
//   that cut only shapes the models.
// - kMaxDepth = 32: the trees rarely go deeper on real code; 16 loses 0.02%,
//   8 makes one module 3% larger than the image's.
// - kSegment = 1 MiB: above any real module (the largest unpacks to
//   256 KiB), so they pack as one; a segment's tables take about 30 MiB.
// - kNiceLength = 128 (parser.cpp) costs 0.01% overall and spares the
//   parse a step per length inside long matches, most of its time.
// - An estimate where a Huffman build was: pricing every candidate block
//   with real codes took 75% of the time; cuts chosen by the estimate come
//   out 0.04% larger (compared at four rounds).

#include <algorithm>
#include <limits>
#include <utility>

#include "lzh/bit_writer.h"
#include "lzh/block_split.h"
#include "lzh/block_writer.h"
#include "lzh/lzh.h"
#include "lzh/match_finder.h"
#include "lzh/parser.h"

namespace quendel::lzh {
namespace {

constexpr int kMaxDepth = 32;
constexpr int kRounds = 1;
constexpr std::size_t kLazyPlaces = 16;
constexpr std::size_t kPlaces = 64;
constexpr std::size_t kSegment = std::size_t{1} << 20;
constexpr std::size_t kWindow = std::size_t{1} << format::kLh5.window_bits;

/// One cost model per block, each starting at the block's first byte.
std::vector<CostModel> block_models(const std::vector<Token>& tokens, const BlockPlan& plan) {
    std::vector<CostModel> models;
    std::size_t token = 0;
    std::size_t byte = 0;
    for (std::size_t block = 0; block < plan.ends.size(); ++block) {
        models.push_back(cost_model(plan.counts[block], byte));
        for (; token < plan.ends[block]; ++token) {
            byte += tokens[token].is_match() ? static_cast<std::size_t>(tokens[token].length()) : 1;
        }
    }
    return models;
}

/// No match of positions [from, to) covers an open byte (`open` sorted) or copies one: each is cut short before it.
void close_open(MatchTable& table, std::size_t from, std::size_t to, const std::vector<std::size_t>& open) {
    if (open.empty()) return;
    // The first open byte at or after `at`, or past everything.
    const auto next_open = [&](std::size_t at) {
        const auto found = std::lower_bound(open.begin(), open.end(), at);
        return found == open.end() ? std::numeric_limits<std::size_t>::max() : *found;
    };
    const std::size_t first = std::max(from, open.front() >= format::kMaxMatch ? open.front() - format::kMaxMatch : 0);
    const std::size_t last = std::min(to, open.back() + kWindow + 1);
    for (std::size_t at = first; at < last; ++at) {
        const std::size_t here = next_open(at) - at;
        for (Match* match = table.matches.data() + table.start[at - from];
             match != table.matches.data() + table.start[at - from + 1]; ++match) {
            const std::size_t source = at - match->distance;
            const std::size_t length = std::min({std::size_t{match->length}, here, next_open(source) - source});
            // Too short to be a match: the parsers pass it by.
            match->length = static_cast<std::uint16_t>(length);
        }
    }
}

void write_blocks(const std::vector<Token>& tokens, const BlockPlan& plan, BitWriter& bits) {
    std::size_t begin = 0;
    for (std::size_t block = 0; block < plan.ends.size(); ++block) {
        BlockCode(plan.counts[block]).write(tokens.data() + begin, plan.ends[block] - begin, bits);
        begin = plan.ends[block];
    }
}

}  // namespace

struct Lh5Packing::Plan {
    struct Segment {
        std::vector<std::uint8_t> bytes;  ///< written, when it holds no open byte
        std::uint64_t bits = 0;
        std::vector<Token> tokens;  ///< else its parse, to be written for each value
        BlockPlan blocks;
        std::vector<std::pair<std::size_t, std::size_t>> open;  ///< token index, index in `open`
    };
    std::vector<Segment> segments;
};

Lh5Packing::Lh5Packing(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& open,
                       const Cancel& cancel) {
    auto plan = std::make_shared<Plan>();
    const std::uint8_t* const parsed = data;
    MatchFinder finder(parsed, kMaxDepth);
    ParseBuffers buffers;
    std::vector<Token> tried;
    for (std::size_t from = 0; from < size; from += kSegment) {
        const std::size_t to = std::min(size, from + kSegment);
        MatchTable matches = finder.find(from, to, cancel);
        if (matches.cancelled) return;
        close_open(matches, from, to, open);
        std::vector<Token> tokens = parse_lazy(parsed + from, to - from, matches);
        BlockPlan blocks = split_blocks(tokens, kLazyPlaces);
        for (int round = 0; round < kRounds; ++round) {
            if (!parse_optimal(parsed + from, to - from, matches, block_models(tokens, blocks), buffers, tried,
                               cancel)) {
                return;
            }
            BlockPlan tried_blocks = split_blocks(tried, kPlaces);
            if (tried_blocks.bits >= blocks.bits) break;
            tokens.swap(tried);
            blocks = std::move(tried_blocks);
        }
        Plan::Segment segment;
        segment.bits = blocks.bits;
        // No match covers an open byte: each is a literal token of its own.
        auto next = std::lower_bound(open.begin(), open.end(), from);
        std::size_t byte = from;
        for (std::size_t token = 0; token < tokens.size() && next != open.end() && *next < to; ++token) {
            if (byte == *next) {
                segment.open.emplace_back(token, static_cast<std::size_t>(next - open.begin()));
                ++next;
            }
            byte += tokens[token].is_match() ? static_cast<std::size_t>(tokens[token].length()) : 1;
        }
        if (segment.open.empty()) {
            segment.bytes.reserve(static_cast<std::size_t>(blocks.bits / 8 + 1));
            BitWriter bits(segment.bytes);
            write_blocks(tokens, blocks, bits);
            bits.flush();
        } else {
            segment.tokens = std::move(tokens);
            segment.blocks = std::move(blocks);
        }
        plan->segments.push_back(std::move(segment));
    }
    plan_ = std::move(plan);
}

std::vector<std::uint8_t> Lh5Packing::pack(const std::uint8_t* values) const {
    std::vector<std::uint8_t> out;
    if (plan_ == nullptr) return out;
    std::uint64_t total = 0;
    for (const Plan::Segment& segment : plan_->segments) total += segment.bits;
    out.reserve(static_cast<std::size_t>(total / 8 + 64));
    BitWriter bits(out);
    for (const Plan::Segment& segment : plan_->segments) {
        if (segment.open.empty()) {
            const std::size_t whole = static_cast<std::size_t>(segment.bits / 8);
            for (std::size_t at = 0; at < whole; ++at) bits.put(8, segment.bytes[at]);
            const int rest = static_cast<int>(segment.bits % 8);
            if (rest > 0) bits.put(rest, static_cast<std::uint32_t>(segment.bytes[whole] >> (8 - rest)));
            continue;
        }
        std::vector<Token> tokens = segment.tokens;
        BlockPlan blocks = segment.blocks;
        for (const auto& [token, value] : segment.open) {
            const auto block = static_cast<std::size_t>(
                std::upper_bound(blocks.ends.begin(), blocks.ends.end(), token) - blocks.ends.begin());
            --blocks.counts[block].codes[tokens[token].symbol];
            tokens[token] = Token::literal(values[value]);
            ++blocks.counts[block].codes[tokens[token].symbol];
        }
        write_blocks(tokens, blocks, bits);
    }
    bits.flush();
    return out;
}

std::vector<std::uint8_t> encode_lh5(const std::uint8_t* data, std::size_t size, const Cancel& cancel) {
    return Lh5Packing(data, size, {}, cancel).pack(nullptr);
}

}  // namespace quendel::lzh
