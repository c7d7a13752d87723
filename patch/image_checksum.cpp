// SPDX-License-Identifier: MIT
#include "patch/image_checksum.h"

#include <cstring>

#include "patch/rewriter.h"

namespace quendel {
namespace {

constexpr char kDecompressionName[] = "Award Decompression Bios";
constexpr std::size_t kPage = 4096;

}  // namespace

// Sums bytes [0, checksum.offset) with 8-bit wraparound; an offset of 0 gives 0.
std::uint8_t checksum_for(const std::uint8_t* data, const ImageChecksum& checksum) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < checksum.offset; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
    return sum;
}

ImageChecksum find_image_checksum(const std::uint8_t* data, std::size_t size) {
    const std::size_t length = std::strlen(kDecompressionName);
    // A byte-by-byte search was most of a small image's patch time.
    const std::uint8_t* name =
        find_bytes(data, size, reinterpret_cast<const std::uint8_t*>(kDecompressionName), length);
    if (name == nullptr) return {};
    // The end of the 4096-byte page that holds the name's first byte. A name at 0x1F0A0 gives
    // 0x1F0A0 / 0x1000 = 0x1F, plus 1, times 0x1000 = 0x20000, so the checksum byte is at 0x1FFFE.
    const std::size_t page_end = (static_cast<std::size_t>(name - data) / kPage + 1) * kPage;
    if (page_end > size) return {};
    ImageChecksum checksum{true, page_end - 2, data[page_end - 2]};
    // Offset and value stay filled in even when the stored byte does not match, but only `found`
    // tells callers the rule holds.
    checksum.found = checksum_for(data, checksum) == checksum.value;
    return checksum;
}

}  // namespace quendel
