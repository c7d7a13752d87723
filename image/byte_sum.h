// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

namespace quendel {

/// The 8-bit sum of `size` bytes, added to `sum`: what level 0 and 1 LHA
/// headers, Award's module trailers and the image's own checksums keep.
inline std::uint8_t byte_sum(const std::uint8_t* data, std::size_t size, std::uint8_t sum = 0) {
    unsigned total = sum;
    for (std::size_t i = 0; i < size; ++i) total += data[i];
    return static_cast<std::uint8_t>(total);
}

}  // namespace quendel
