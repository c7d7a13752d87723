// SPDX-License-Identifier: MIT
#pragma once
// What the encoder's parse produces: literals and matches, as block codes.

#include <array>
#include <cstddef>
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

/// The position code of an offset (distance - 1, below 2^16): its bit length. The code carries code - 1 more bits.
inline std::size_t position_symbol(unsigned offset) {
    // Bit lengths of a byte, so the parser's inner loop takes no loop of its own.
    static constexpr std::array<std::uint8_t, 256> kBitLength = [] {
        std::array<std::uint8_t, 256> lengths{};
        for (unsigned byte = 1; byte < 256; ++byte) lengths[byte] = static_cast<std::uint8_t>(lengths[byte / 2] + 1);
        return lengths;
    }();
    return offset >= 256 ? 8u + kBitLength[offset >> 8] : kBitLength[offset];
}

inline int position_extra_bits(int symbol) {
    return symbol > 1 ? symbol - 1 : 0;
}

/// How often each code occurs in a run of tokens.
struct TokenCounts {
    std::array<std::uint32_t, format::kCodeSymbols> codes{};
    std::array<std::uint32_t, kLh5PositionSymbols> positions{};

    void add(const Token& token) {
        ++codes[token.symbol];
        if (token.is_match()) ++positions[position_symbol(token.offset)];
    }
};

}  // namespace quendel::lzh
