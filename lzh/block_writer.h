// SPDX-License-Identifier: MIT
#pragma once
// One -lh5- block: the Huffman codes chosen for its tokens, what they cost
// in bits, and the block written out.

#include <array>
#include <cstddef>
#include <cstdint>

#include "lzh/bit_writer.h"
#include "lzh/format.h"
#include "lzh/token.h"

namespace quendel::lzh {

class BlockCode {
public:
    explicit BlockCode(const TokenCounts& counts);

    /// The whole block's size in bits: count, code descriptions and `counts`' tokens coded.
    std::uint64_t bits() const { return header_bits_ + body_bits_; }

    /// Writes the block of `size` tokens (the ones counted), at most format::kMaxBlockCodes.
    void write(const Token* tokens, std::size_t size, BitWriter& out) const;

    const std::array<std::uint8_t, format::kCodeSymbols>& code_lengths() const { return code_length_; }
    const std::array<std::uint8_t, kLh5PositionSymbols>& position_lengths() const { return position_length_; }

private:
    std::uint64_t describe(BitWriter* out) const;

    std::array<std::uint8_t, format::kCodeSymbols> code_length_{};
    int single_code_ = -1;
    std::array<std::uint8_t, kLh5PositionSymbols> position_length_{};
    int single_position_ = -1;
    std::array<std::uint8_t, format::kLengthSymbols> length_length_{};
    int single_length_ = -1;
    std::uint64_t header_bits_ = 0;
    std::uint64_t body_bits_ = 0;
};

}  // namespace quendel::lzh
