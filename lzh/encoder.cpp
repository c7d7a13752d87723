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
// - kNiceLength = 128 (parser.cpp) costs 0.01% overall and spares the
//   parse a step per length inside long matches, most of its time.
// - An estimate where a Huffman build was: pricing every candidate block
//   with real codes took 75% of the time; cuts chosen by the estimate come
//   out 0.04% larger (compared at four rounds).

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

}  // namespace

std::vector<std::uint8_t> encode_lh5(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    if (size == 0) return out;
    const MatchTable matches = find_matches(data, size, kMaxDepth);

    std::vector<Token> tokens = parse_lazy(data, size, matches);
    BlockPlan plan = split_blocks(tokens, kLazyPlaces);
    ParseBuffers buffers;
    std::vector<Token> tried;
    for (int round = 0; round < kRounds; ++round) {
        parse_optimal(data, size, matches, block_models(tokens, plan), buffers, tried);
        BlockPlan tried_plan = split_blocks(tried, kPlaces);
        if (tried_plan.bits >= plan.bits) break;
        tokens.swap(tried);
        plan = std::move(tried_plan);
    }

    out.reserve(static_cast<std::size_t>(plan.bits / 8 + 1));
    BitWriter bits(out);
    std::size_t begin = 0;
    for (std::size_t block = 0; block < plan.ends.size(); ++block) {
        BlockCode(plan.counts[block]).write(tokens.data() + begin, plan.ends[block] - begin, bits);
        begin = plan.ends[block];
    }
    bits.flush();
    return out;
}

}  // namespace quendel::lzh
