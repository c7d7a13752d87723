// SPDX-License-Identifier: MIT
#pragma once
// The 8-bit checksum many Award images keep for themselves: the byte two
// before the end of the 4 KiB page that holds the decompression code's name
// is the sum of every byte before it. Boards differ, so the rule is only
// taken as the image's own when the image itself bears it out.

#include <cstddef>
#include <cstdint>

namespace quendel {

struct ImageChecksum {
    bool found = false;      ///< the rule holds on this image
    std::size_t offset = 0;  ///< where the checksum byte is
    std::uint8_t value = 0;  ///< what it holds
};

/// The checksum of `data`, when the rule above holds on it.
ImageChecksum find_image_checksum(const std::uint8_t* data, std::size_t size);

/// What the checksum byte at `checksum.offset` must hold for `data`.
std::uint8_t checksum_for(const std::uint8_t* data, const ImageChecksum& checksum);

}  // namespace quendel
