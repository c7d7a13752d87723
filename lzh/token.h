// SPDX-License-Identifier: MIT
#pragma once
// What the encoder's parse produces: literals and matches, as block codes.

#include <cstdint>

#include "lzh/format.h"

namespace quendel::lzh {

constexpr int kLh5PositionSymbols = format::kLh5.position_symbols;

struct Token {
    std::uint16_t symbol;  ///< a literal byte, or 256 + match length - 3
    std::uint16_t offset;  ///< a match's distance - 1

    static Token literal(std::uint8_t byte) { return {byte, 0}; }
    static Token match(int length, int distance) {
        return {static_cast<std::uint16_t>(256 + length - format::kMinMatch), static_cast<std::uint16_t>(distance - 1)};
    }
    bool is_match() const { return symbol >= 256; }
    int length() const { return symbol - 256 + format::kMinMatch; }
};

/// The position code of an offset (distance - 1): its bit length. The code carries code - 1 more bits.
inline int position_symbol(unsigned offset) {
    int symbol = 0;
    while (offset != 0) {
        ++symbol;
        offset >>= 1;
    }
    return symbol;
}

inline int position_extra_bits(int symbol) {
    return symbol > 1 ? symbol - 1 : 0;
}

}  // namespace quendel::lzh
