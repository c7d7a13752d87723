// SPDX-License-Identifier: MIT
#include "lzh/decode_table.h"

namespace quendel::lzh {

// Keeps the tables of any earlier build; decode looks at single_ first, and the next build sets it
// back to -1.
void DecodeTable::set_single(int symbol) {
    single_ = symbol;
}

bool DecodeTable::build(const std::uint8_t* lengths, int count) {
    single_ = -1;
    length_count_.fill(0);
    for (int symbol = 0; symbol < count; ++symbol) ++length_count_[lengths[symbol]];
    length_count_[0] = 0;

    // Kraft's sum in units of the longest code.
    std::uint32_t used = 0;
    std::array<std::uint32_t, format::kMaxCodeLength + 2> next_code{};
    std::array<std::uint16_t, format::kMaxCodeLength + 2> first_index{};
    std::uint32_t code = 0;
    std::uint16_t index = 0;
    for (int length = 1; length <= format::kMaxCodeLength; ++length) {
        // A code of length L takes 2^(16-L) of 2^16 slots: lengths {1,2,2} give 32768+16384+16384,
        // exactly full. All-zero lengths give 0 and are kept, so every decode then yields -1. A
        // lone length-1 code gives 32768 and is refused, so a one-symbol code has to come through
        // set_single.
        used += static_cast<std::uint32_t>(length_count_[length]) << (format::kMaxCodeLength - length);
        next_code[length] = code;
        first_index[length] = index;
        // Codes of one length are consecutive, and the next length starts at this one's end
        // doubled: lengths B=1, A=2, C=2 give B=0, A=10, C=11, with sorted_ holding B, A, C.
        code = (code + length_count_[length]) << 1;
        index = static_cast<std::uint16_t>(index + length_count_[length]);
    }
    // Less than the whole leaves codes that mean nothing: lhasa then unpacks
    // garbage and other unpackers refuse, so no stream of ours may rely on it.
    if (used > (1u << format::kMaxCodeLength) || (used != 0 && used < (1u << format::kMaxCodeLength))) return false;

    fast_.fill(0);
    for (int symbol = 0; symbol < count; ++symbol) {
        const int length = lengths[symbol];
        if (length == 0) continue;
        sorted_[first_index[length]++] = static_cast<std::uint16_t>(symbol);
        const std::uint32_t symbol_code = next_code[length]++;
        if (length <= kFastBits) {
            const int spare = kFastBits - length;
            const std::uint32_t entry = static_cast<std::uint32_t>(length) << 16 | static_cast<std::uint32_t>(symbol);
            // Every index that begins with the code maps to it: a 3-bit code 101 fills indices 640
            // to 767.
            for (std::uint32_t i = symbol_code << spare; i < (symbol_code + 1) << spare; ++i) fast_[i] = entry;
        }
    }
    return true;
}

int DecodeTable::decode_long(BitReader& bits) const {
    const std::uint32_t code = bits.peek(format::kMaxCodeLength);
    std::uint32_t first = 0;
    std::uint32_t index = 0;
    for (int length = 1; length <= format::kMaxCodeLength; ++length) {
        const std::uint32_t prefix = code >> (format::kMaxCodeLength - length);
        const std::uint32_t count = length_count_[length];
        // The subtraction is unsigned, so a prefix below this length's first code wraps round and
        // fails the test too.
        if (prefix - first < count) {
            bits.skip(length);
            return sorted_[index + prefix - first];
        }
        index += count;
        first = (first + count) << 1;
    }
    return -1;
}

}  // namespace quendel::lzh
