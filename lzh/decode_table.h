// SPDX-License-Identifier: MIT
#pragma once
// A canonical Huffman code for decoding, built from code lengths: short
// codes through one table look-up, the rare long ones walked length by
// length. Codes no symbol owns (a code that is not complete) decode to -1.

#include <array>
#include <cstdint>

#include "lzh/bit_reader.h"
#include "lzh/format.h"

namespace quendel::lzh {

class DecodeTable {
public:
    /// Every code stands for `symbol` and takes no bits: a block's code description with a count of 0.
    void set_single(int symbol);
    /// Builds the code from `count` lengths (0 = unused); false when they claim more codes than there are.
    bool build(const std::uint8_t* lengths, int count);

    /// The next symbol, or -1; `bits` holds at least kMaxCodeLength bits.
    int decode(BitReader& bits) const {
        if (single_ >= 0) return single_;
        const std::uint32_t entry = fast_[bits.peek(kFastBits)];
        if (entry != 0) {
            bits.skip(static_cast<int>(entry >> 16));
            return static_cast<int>(entry & 0xFFFF);
        }
        return decode_long(bits);
    }

private:
    static constexpr int kFastBits = 10;

    int decode_long(BitReader& bits) const;

    int single_ = -1;
    /// Symbol in the low half, code length in the high half; 0 for a longer code or none.
    std::array<std::uint32_t, 1u << kFastBits> fast_{};
    std::array<std::uint16_t, format::kMaxCodeLength + 1> length_count_{};
    std::array<std::uint16_t, format::kCodeSymbols> sorted_{};
};

}  // namespace quendel::lzh
