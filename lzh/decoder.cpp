// SPDX-License-Identifier: MIT
// Unpacking: stored modules are copied, the others go block by block.

#include <algorithm>
#include <array>
#include <cstring>

#include "lzh/bit_reader.h"
#include "lzh/decode_table.h"
#include "lzh/format.h"
#include "lzh/lzh.h"

namespace quendel::lzh {
namespace {

using format::kCodeSymbols;
using format::kLengthSymbols;
using format::kMaxCodeLength;

/// The code-length and position descriptions: a count, then each length in
/// 3 bits, lengths from 7 on as 7 and one 1 bit per step further, ended by a 0.
bool read_short_lengths(BitReader& bits, int count_bits, int symbols, int skip_after, DecodeTable& table) {
    // A count of 0 means a code of one symbol, named in a second field of the same width, which
    // then costs no bits at each use.
    const int count = static_cast<int>(bits.get(count_bits));
    if (count == 0) {
        table.set_single(static_cast<int>(bits.get(count_bits)));
        return true;
    }
    if (count > symbols) return false;
    std::array<std::uint8_t, kLengthSymbols> lengths{};
    int i = 0;
    while (i < count) {
        int length = static_cast<int>(bits.get(3));
        // A 7 grows by one for each 1 bit until a 0: 111 followed by 110 gives 9. A length past
        // kMaxCodeLength refuses the description.
        if (length == 7) {
            while (bits.get(1) != 0) {
                if (++length > kMaxCodeLength) return false;
            }
        }
        lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(length);
        // This only happens after the third length, and only for the code-length code, since
        // positions pass -1. The skipped lengths stay 0 from the array's start, and a skip that
        // jumps past `count` just ends the loop.
        if (i == skip_after) {
            i += static_cast<int>(bits.get(2));
            if (i > symbols) return false;
        }
    }
    return table.build(lengths.data(), symbols);
}

/// The literal and match-length code, its lengths coded with `length_code`.
bool read_code_lengths(BitReader& bits, const DecodeTable& length_code, DecodeTable& table) {
    // Nine bits can say 511, one more than kCodeSymbols, hence the check below.
    const int count = static_cast<int>(bits.get(format::kCodeCountBits));
    if (count == 0) {
        table.set_single(static_cast<int>(bits.get(format::kCodeCountBits)));
        return true;
    }
    if (count > kCodeSymbols) return false;
    std::array<std::uint8_t, kCodeSymbols> lengths{};
    int i = 0;
    while (i < count) {
        // decode needs kMaxCodeLength bits in the reader, so each symbol refills first.
        bits.refill();
        const int symbol = length_code.decode(bits);
        if (symbol < 0 || symbol >= kLengthSymbols) return false;
        // Symbols 3 to 18 are the lengths 1 to 16; symbols 0 to 2 are runs of zero lengths, which
        // are left as 0 in the array.
        if (symbol > format::kLongZeros) {
            lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(symbol - format::kLengthSymbolBase);
            continue;
        }
        int zeros = 1;
        if (symbol == format::kShortZeros) {
            // Symbol 1 followed by the 4 bits 0101 gives 5 + 3 = 8 zeros.
            zeros = static_cast<int>(bits.get(format::kShortZerosBits)) + format::kShortZerosBase;
        } else if (symbol == format::kLongZeros) {
            zeros = static_cast<int>(bits.get(format::kCodeCountBits)) + format::kLongZerosBase;
        }
        if (zeros > count - i) return false;
        i += zeros;
    }
    return table.build(lengths.data(), kCodeSymbols);
}

DecodeStatus decode_blocks(const format::Window& window, const std::uint8_t* packed, std::size_t packed_size,
                           std::vector<std::uint8_t>& out, Cancel cancel) {
    BitReader bits(packed, packed_size);
    DecodeTable length_code;
    DecodeTable code;
    DecodeTable position_code;
    std::uint8_t* const base = out.data();
    const std::size_t size = out.size();
    std::size_t at = 0;
    // On any failure, the bytes already unpacked are kept and the rest are dropped.
    const auto fail = [&](DecodeStatus status) {
        out.resize(at);
        return status;
    };
    while (at < size) {
        if (cancel.raised()) return fail(DecodeStatus::Cancelled);
        // Zero bits past the end would make empty blocks without end.
        if (bits.overrun()) return fail(DecodeStatus::Corrupt);
        // Each block has its own three descriptions. The tables are reused, and each build or
        // set_single replaces the previous block's code.
        std::uint32_t remaining = bits.get(format::kBlockCountBits);
        // A block of no codes: lhasa takes it as empty, other unpackers refuse it.
        if (remaining == 0) return fail(DecodeStatus::Corrupt);
        if (!read_short_lengths(bits, format::kLengthCountBits, kLengthSymbols, format::kLengthSkipAfter,
                                length_code) ||
            !read_code_lengths(bits, length_code, code) ||
            !read_short_lengths(bits, window.position_count_bits, window.position_symbols, -1, position_code)) {
            return fail(DecodeStatus::Corrupt);
        }
        // Once the output is full, the block's remaining codes are left unread.
        for (; remaining > 0 && at < size; --remaining) {
            bits.refill();
            const int symbol = code.decode(bits);
            if (symbol < 256) {
                if (symbol < 0) return fail(DecodeStatus::Corrupt);
                base[at++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            // A one-symbol code names its symbol in 9 free bits, which can say 510 or 511, so the
            // range is checked here; the position check below guards the same way.
            if (symbol >= kCodeSymbols) return fail(DecodeStatus::Corrupt);
            const int position = position_code.decode(bits);
            if (position < 0 || position >= window.position_symbols) return fail(DecodeStatus::Corrupt);
            std::size_t distance = 1;
            // Position p > 0 gives 2^(p-1)+1 plus p-1 more bits: p = 4 reads 3 bits and yields 9
            // to 16.
            if (position > 0) distance += (std::size_t{1} << (position - 1)) + bits.get(position - 1);
            if (distance > at) return fail(DecodeStatus::Corrupt);
            const std::size_t length =
                std::min<std::size_t>(static_cast<std::size_t>(symbol - 256 + format::kMinMatch), size - at);
            const std::uint8_t* from = base + at - distance;
            std::uint8_t* to = base + at;
            // With distance at least the length, the ranges don't overlap. Otherwise the
            // byte-by-byte copy reads bytes it has just written, so distance 1 and length 5 repeat
            // one byte five times.
            if (distance >= length) {
                std::memcpy(to, from, length);
            } else {
                for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
            }
            at += length;
        }
    }
    // Bits read past the packed data are padding, so a stream that needed them is corrupt.
    if (bits.overrun()) return fail(DecodeStatus::Corrupt);
    return DecodeStatus::Ok;
}

}  // namespace

DecodeStatus decode(Method method, const std::uint8_t* packed, std::size_t packed_size, std::size_t unpacked_size,
                    std::vector<std::uint8_t>& out, Cancel cancel) {
    out.clear();
    // This is checked before out is sized, so a huge claimed size allocates nothing.
    if (unpacked_size > kMaxUnpackedSize) return DecodeStatus::TooLarge;
    if (cancel.raised()) return DecodeStatus::Cancelled;
    if (method == Method::Stored) {
        // A short stored module still hands back the bytes there are. Packed bytes beyond
        // unpacked_size are dropped.
        if (packed_size < unpacked_size) {
            out.assign(packed, packed + packed_size);
            return DecodeStatus::Corrupt;
        }
        out.assign(packed, packed + unpacked_size);
        return DecodeStatus::Ok;
    }
    out.resize(unpacked_size);
    switch (method) {
        case Method::Lh4:
            return decode_blocks(format::kLh4, packed, packed_size, out, cancel);
        case Method::Lh6:
            return decode_blocks(format::kLh6, packed, packed_size, out, cancel);
        case Method::Lh7:
            return decode_blocks(format::kLh7, packed, packed_size, out, cancel);
        // Every other method is unpacked with the -lh5- window.
        default:
            return decode_blocks(format::kLh5, packed, packed_size, out, cancel);
    }
}

}  // namespace quendel::lzh
