// SPDX-License-Identifier: MIT
#pragma once
// Award-like images built from the format's description: a chain of LHA
// archives, a compressed system BIOS module among them, free space, and the
// decompression code's page with the image checksum.

#include <cstring>
#include <string>

#include "lzh/lzh.h"
#include "tests/lha_images.h"
#include "tests/test_support.h"

namespace quendel::test {

inline constexpr char kDecompression[] = "Award Decompression Bios";

// A level 1 module of `data` packed; the header's unpacked size and sum made right.
inline Bytes compressed_module(const std::string& name, const Bytes& data) {
    const Bytes packed = lzh::encode_lh5(data.data(), data.size());
    Bytes module = lha_module({1, "-lh5-", name, packed, crc16_of(data), {}});
    for (int i = 0; i < 4; ++i) module[11 + i] = static_cast<std::uint8_t>(data.size() >> (8 * i));
    module[1] = byte_sum_of(Bytes(module.begin() + 2, module.begin() + 2 + module[0]));
    return module;
}

// An Award-like image of `size` bytes: a chain of archives, each ended by a 0
// byte, the first followed by its module's sum; free space; the decompression
// code's page, whose last two bytes keep the image checksum and the page's
// own sum, which the boot block checks.
struct AwardImage {
    Bytes bytes;
    std::size_t chain_end = 0;
    std::size_t checksum_at = 0;
    std::size_t page_sum_at = 0;
};

// The byte at `at` made the 8-bit sum of [from, at).
inline void make_sum(Bytes& bytes, std::size_t from, std::size_t at) {
    bytes[at] = byte_sum_of(
        Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(at)));
}

inline AwardImage award_image(const Bytes& system_data, std::size_t size = 0x10000, bool with_checksum = true) {
    const Bytes first = compressed_module("original.tmp", system_data);
    const Bytes second = lha_module({1, "-lh0-", "awardext.rom", filler(200, 3), {}, {}});
    const Bytes third = compressed_module("awardeyt.rom", filler(3000, 7));
    AwardImage image;
    image.bytes = concat({first, Bytes{0x00, byte_sum_of(first)}, second, Bytes{0x00}, third, Bytes{0x00}});
    image.chain_end = image.bytes.size();
    image.bytes.resize(size, 0xFF);
    const std::size_t page = size - 0x1000;
    std::memcpy(image.bytes.data() + page + 0x10, kDecompression, std::strlen(kDecompression));
    image.checksum_at = page + 0xFFE;
    image.page_sum_at = page + 0xFFF;
    if (with_checksum) make_sum(image.bytes, 0, image.checksum_at);
    make_sum(image.bytes, page, image.page_sum_at);
    return image;
}

}  // namespace quendel::test
