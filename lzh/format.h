// SPDX-License-Identifier: MIT
#pragma once
// The numbers of the -lh4- to -lh7- block format that the decoder and the
// encoder share. A block is a 16-bit count of codes, three Huffman code
// descriptions (code lengths, literals and lengths, positions), then the codes.

namespace quendel::lzh::format {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
/// Literals 0-255, then one code per match length 3-256.
constexpr int kCodeSymbols = 256 + kMaxMatch - kMinMatch + 1;
constexpr int kCodeCountBits = 9;
/// The code-length alphabet: 0-2 are runs of zero lengths, 3-18 the lengths 1-16.
constexpr int kLengthSymbols = 19;
/// One zero length.
constexpr int kOneZero = 0;
/// kShortZerosBase plus the next kShortZerosBits bits of zero lengths (3-18).
constexpr int kShortZeros = 1;
constexpr int kShortZerosBase = 3;
constexpr int kShortZerosBits = 4;
/// kLongZerosBase plus the next kCodeCountBits bits of zero lengths (20 up).
constexpr int kLongZeros = 2;
constexpr int kLongZerosBase = 20;
/// A length of 1-16 is its symbol less this.
constexpr int kLengthSymbolBase = 2;
constexpr int kLengthCountBits = 5;
/// After the third code length comes a 2-bit count of zero lengths.
constexpr int kLengthSkipAfter = 3;
constexpr int kMaxCodeLength = 16;
constexpr int kBlockCountBits = 16;
constexpr int kMaxBlockCodes = (1 << kBlockCountBits) - 1;

/// Window bits and the position alphabet of one method. Position code p
/// stands for distance 1 when 0, else for 2^(p-1)+1 plus p-1 further bits.
struct Window {
    int window_bits;
    int position_symbols;
    int position_count_bits;
};

constexpr Window kLh4{12, 14, 4};
constexpr Window kLh5{13, 14, 4};
constexpr Window kLh6{15, 16, 5};
constexpr Window kLh7{16, 17, 5};

}  // namespace quendel::lzh::format
