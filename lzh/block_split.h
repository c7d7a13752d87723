// SPDX-License-Identifier: MIT
#pragma once
// Where to start new blocks: each block brings its own Huffman codes, worth
// their description where the data changes character (code, then tables).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzh/token.h"

namespace quendel::lzh {

struct BlockPlan {
    std::vector<std::size_t> ends;  ///< one past each block's last token
    std::uint64_t bits = 0;         ///< all blocks together
};

/// The cheapest cut of `tokens` into blocks at a grid of candidate places, each block at most format::kMaxBlockCodes.
BlockPlan split_blocks(const std::vector<Token>& tokens);

}  // namespace quendel::lzh
