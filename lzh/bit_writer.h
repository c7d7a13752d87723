// SPDX-License-Identifier: MIT
#pragma once
// Bits into a byte vector, most significant first, as the decoder reads them.

#include <cstdint>
#include <vector>

namespace quendel::lzh {

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    /// The low `n` bits of `value` (n at most 32).
    void put(int n, std::uint32_t value) {
        if (n == 0) return;
        buffer_ = buffer_ << n | (value & ((std::uint64_t{1} << n) - 1));
        count_ += n;
        while (count_ >= 8) {
            count_ -= 8;
            out_.push_back(static_cast<std::uint8_t>(buffer_ >> count_));
        }
    }

    /// Pads the last byte with zero bits.
    void flush() {
        if (count_ > 0) put(8 - count_, 0);
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

}  // namespace quendel::lzh
