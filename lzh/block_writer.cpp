// SPDX-License-Identifier: MIT
#include "lzh/block_writer.h"

#include "lzh/huffman_code.h"

namespace quendel::lzh {
namespace {

using format::kCodeSymbols;
using format::kLengthSymbols;
using format::kMaxCodeLength;

/// Counts bits, and writes them too when there is a writer.
struct Sink {
    // Null means only count: the constructor prices the header this way, with no writer.
    BitWriter* out;
    std::uint64_t bits = 0;

    // The count grows whether or not bits are written, so describe() returns the same total with a
    // writer as without one.
    void put(int n, std::uint32_t value) {
        bits += static_cast<std::uint64_t>(n);
        if (out != nullptr) out->put(n, value);
    }
};

/// The one used symbol of a code, -1 when more are used, 0 when none is.
template <std::size_t N>
int single_symbol(const std::array<std::uint8_t, N>& lengths) {
    int found = 0;
    int used = 0;
    for (std::size_t symbol = 0; symbol < N; ++symbol) {
        if (lengths[symbol] != 0) {
            found = static_cast<int>(symbol);
            ++used;
        }
    }
    // A code with lengths only at symbol 5 gives 5; lengths at 5 and 9 give -1; all lengths zero
    // give 0.
    return used <= 1 ? found : -1;
}

// How many lengths must be sent: the array cut after its last nonzero entry, so {3,0,2,0,0} gives
// 3 and all zeros give 0.
template <std::size_t N>
int described_count(const std::array<std::uint8_t, N>& lengths) {
    int count = static_cast<int>(N);
    while (count > 0 && lengths[static_cast<std::size_t>(count - 1)] == 0) --count;
    return count;
}

struct LengthRun {
    int symbol;
    int extra_bits;
    std::uint32_t extra;
};

/// At most one run per length: a run of two zeros takes two, but for two lengths.
struct LengthRuns {
    // Each run takes up at least one length, so kCodeSymbols runs always suffice.
    std::array<LengthRun, kCodeSymbols> runs;
    std::size_t size = 0;

    void push_back(const LengthRun& run) { runs[size++] = run; }
    const LengthRun* begin() const { return runs.data(); }
    const LengthRun* end() const { return runs.data() + size; }
};

/// The literal and length code's lengths in the code-length alphabet: zero runs shortened.
LengthRuns length_runs(const std::array<std::uint8_t, kCodeSymbols>& lengths) {
    LengthRuns runs;
    const int count = described_count(lengths);
    for (int i = 0; i < count;) {
        if (lengths[static_cast<std::size_t>(i)] != 0) {
            // A nonzero length L is sent as the symbol L + kLengthSymbolBase, with no extra bits.
            runs.push_back({lengths[static_cast<std::size_t>(i)] + format::kLengthSymbolBase, 0, 0});
            ++i;
            continue;
        }
        int zeros = 1;
        while (i + zeros < count && lengths[static_cast<std::size_t>(i + zeros)] == 0) ++zeros;
        i += zeros;
        // The longest run of zeros one short-zeros symbol with its extra bits can stand for.
        constexpr int kShortMost = format::kShortZerosBase + (1 << format::kShortZerosBits) - 1;
        const auto short_zeros = [&](int run) {
            runs.push_back({format::kShortZeros, format::kShortZerosBits,
                            static_cast<std::uint32_t>(run - format::kShortZerosBase)});
        };
        // Runs too short for the short-zeros symbol are sent as single zeros, one symbol each.
        if (zeros < format::kShortZerosBase) {
            for (; zeros > 0; --zeros) runs.push_back({format::kOneZero, 0, 0});
        } else if (zeros <= kShortMost) {
            short_zeros(zeros);
        } else if (zeros < format::kLongZerosBase) {
            // One more than a short run takes, one less than a long one.
            runs.push_back({format::kOneZero, 0, 0});
            short_zeros(zeros - 1);
        } else {
            // The long-zeros run's extra value is sent in kCodeCountBits bits.
            runs.push_back({format::kLongZeros, format::kCodeCountBits,
                            static_cast<std::uint32_t>(zeros - format::kLongZerosBase)});
        }
    }
    return runs;
}

/// A code-length or position code's lengths: 3 bits each, 7 and up as 111 then a 1 per step and a 0.
template <std::size_t N>
void put_short_lengths(const std::array<std::uint8_t, N>& lengths, int count_bits, int skip_after, Sink& sink) {
    const int count = described_count(lengths);
    sink.put(count_bits, static_cast<std::uint32_t>(count));
    for (int i = 0; i < count;) {
        const int length = lengths[static_cast<std::size_t>(i++)];
        if (length <= 6) {
            sink.put(3, static_cast<std::uint32_t>(length));
        } else {
            // Length 7 becomes 4 bits 1110 ((1<<4)-2), and length 8 becomes 5 bits 11110: three
            // ones, a one per step above 6, then a zero.
            sink.put(length - 3, (1u << (length - 3)) - 2);
        }
        // After the skip_after-th length, a 2-bit count of up to 3 following zero lengths is sent
        // and those lengths are skipped; -1 never matches, so the position code has no such count.
        if (i == skip_after) {
            int zeros = 0;
            while (zeros < 3 && i + zeros < count && lengths[static_cast<std::size_t>(i + zeros)] == 0) ++zeros;
            sink.put(2, static_cast<std::uint32_t>(zeros));
            i += zeros;
        }
    }
}

/// A lone symbol is sent as a code of no bits, so it keeps no length.
template <std::size_t N>
void make_code(const std::array<std::uint32_t, N>& counts, std::array<std::uint8_t, N>& lengths, int& single) {
    // Lengths are limited to kMaxCodeLength bits.
    code_lengths(counts.data(), static_cast<int>(N), kMaxCodeLength, lengths.data());
    single = single_symbol(lengths);
    // With the lengths zeroed, the lone symbol adds nothing to body_bits_ and its codes are
    // written with zero bits.
    if (single >= 0) lengths.fill(0);
}

template <std::size_t N>
std::array<std::uint16_t, N> codes_of(const std::array<std::uint8_t, N>& lengths) {
    std::array<std::uint16_t, N> codes{};
    canonical_codes(lengths.data(), static_cast<int>(N), codes.data());
    return codes;
}

}  // namespace

// The literal and length code must come first: the code-length code is built from how often each
// run symbol occurs in its lengths.
BlockCode::BlockCode(const TokenCounts& counts) {
    make_code(counts.codes, code_length_, single_code_);
    if (single_code_ < 0) {
        std::array<std::uint32_t, kLengthSymbols> run_counts{};
        for (const LengthRun& run : length_runs(code_length_)) ++run_counts[static_cast<std::size_t>(run.symbol)];
        make_code(run_counts, length_length_, single_length_);
    }
    make_code(counts.positions, position_length_, single_position_);

    // Describing with no writer gives the exact header size, the same bits write() sends later.
    header_bits_ = format::kBlockCountBits + describe(nullptr);
    body_bits_ = 0;
    for (std::size_t symbol = 0; symbol < kCodeSymbols; ++symbol) {
        body_bits_ += static_cast<std::uint64_t>(counts.codes[symbol]) * code_length_[symbol];
    }
    // Each match also pays its position symbol's extra bits.
    for (std::size_t symbol = 0; symbol < kLh5PositionSymbols; ++symbol) {
        body_bits_ +=
            static_cast<std::uint64_t>(counts.positions[symbol]) *
            static_cast<std::uint64_t>(position_length_[symbol] + position_extra_bits(static_cast<int>(symbol)));
    }
}

std::uint64_t BlockCode::describe(BitWriter* out) const {
    Sink sink{out};
    const std::array<std::uint16_t, kLengthSymbols> length_code = codes_of(length_length_);
    if (single_code_ >= 0) {
        // No code-length code is needed; the decoder still reads one.
        sink.put(format::kLengthCountBits, 0);
        sink.put(format::kLengthCountBits, 0);
        sink.put(format::kCodeCountBits, 0);
        sink.put(format::kCodeCountBits, static_cast<std::uint32_t>(single_code_));
    } else {
        // A zero count followed by the one symbol stands in for the whole code-length code.
        if (single_length_ >= 0) {
            sink.put(format::kLengthCountBits, 0);
            sink.put(format::kLengthCountBits, static_cast<std::uint32_t>(single_length_));
        } else {
            put_short_lengths(length_length_, format::kLengthCountBits, format::kLengthSkipAfter, sink);
        }
        sink.put(format::kCodeCountBits, static_cast<std::uint32_t>(described_count(code_length_)));
        // Each run goes out as its code-length code word, then any extra bits it carries.
        for (const LengthRun& run : length_runs(code_length_)) {
            const auto symbol = static_cast<std::size_t>(run.symbol);
            sink.put(length_length_[symbol], length_code[symbol]);
            sink.put(run.extra_bits, run.extra);
        }
    }
    const int position_bits = format::kLh5.position_count_bits;
    if (single_position_ >= 0) {
        sink.put(position_bits, 0);
        sink.put(position_bits, static_cast<std::uint32_t>(single_position_));
    } else {
        put_short_lengths(position_length_, position_bits, -1, sink);
    }
    return sink.bits;
}

void BlockCode::write(const Token* tokens, std::size_t size, BitWriter& out) const {
    // The token count must fit in kBlockCountBits; split_blocks keeps blocks at most
    // format::kMaxBlockCodes.
    out.put(format::kBlockCountBits, static_cast<std::uint32_t>(size));
    describe(&out);
    const std::array<std::uint16_t, kCodeSymbols> code = codes_of(code_length_);
    const std::array<std::uint16_t, kLh5PositionSymbols> position_code = codes_of(position_length_);
    for (std::size_t i = 0; i < size; ++i) {
        const Token& token = tokens[i];
        // A lone symbol has length 0, and BitWriter::put writes nothing for zero bits.
        out.put(code_length_[token.symbol], code[token.symbol]);
        if (!token.is_match()) continue;
        const int position = static_cast<int>(position_symbol(token.offset));
        const auto p = static_cast<std::size_t>(position);
        out.put(position_length_[p], position_code[p]);
        // For a position symbol p above 1, p - 1 extra bits hold the offset less 1 << (p - 1):
        // with p = 3 and offset 6, the value 2 is sent in 2 bits.
        if (position > 1) out.put(position - 1, token.offset - (1u << (position - 1)));
    }
}

}  // namespace quendel::lzh
