// SPDX-License-Identifier: MIT
#pragma once
// Bits of a packed stream, most significant first. Past the end it reads
// zero bits, as LHA decoders do, without touching memory there; the caller
// asks overrun() whether any such bit was consumed.

#include <cstddef>
#include <cstdint>

namespace quendel::lzh {

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    /// Tops the buffer up to at least 57 bits: enough for a code, a position code and its extra bits.
    void refill() {
        while (fill_ + 8 <= size_ && count_ <= 56) {
            buffer_ |= static_cast<std::uint64_t>(data_[fill_++]) << (56 - count_);
            count_ += 8;
        }
        while (count_ <= 56) {
            if (fill_ < size_) buffer_ |= static_cast<std::uint64_t>(data_[fill_]) << (56 - count_);
            ++fill_;
            count_ += 8;
        }
    }

    /// The next `n` bits (at most 32, after a refill), not consumed.
    std::uint32_t peek(int n) const { return n == 0 ? 0 : static_cast<std::uint32_t>(buffer_ >> (64 - n)); }
    void skip(int n) {
        buffer_ <<= n;
        count_ -= n;
    }
    std::uint32_t get(int n) {
        if (count_ < n) refill();
        const std::uint32_t value = peek(n);
        skip(n);
        return value;
    }

    /// True once a bit past the end of the data was consumed.
    bool overrun() const { return fill_ * 8 - static_cast<std::size_t>(count_) > size_ * 8; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t fill_ = 0;  ///< bytes taken into the buffer, counting zero bytes past the end
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

}  // namespace quendel::lzh
