// SPDX-License-Identifier: MIT
#pragma once
// Where to start new blocks: each block brings its own Huffman codes, worth
// their description where the data changes character (code, then tables).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzh/block_writer.h"
#include "lzh/token.h"

namespace quendel::lzh {

struct BlockPlan {
    std::vector<std::size_t> ends;    ///< one past each block's last token
    std::vector<TokenCounts> counts;  ///< each block's
    std::uint64_t bits = 0;           ///< all blocks together, exactly as written
};

/// A cut of `tokens` into blocks at a grid of at most about `max_places` candidate places, each block at most
/// format::kMaxBlockCodes. Every pair of places is priced by an estimate from counts (entropy and a rough
/// description); only the blocks chosen get real Huffman codes and exact sizes.
BlockPlan split_blocks(const std::vector<Token>& tokens, std::size_t max_places);

}  // namespace quendel::lzh
