// SPDX-License-Identifier: MIT
#pragma once
// The 8-bit sums many Award images keep of their own bytes around the page
// that holds the decompression code's name. The boot block checks the last
// byte of that code's block before it unpacks anything; boards differ in the
// rest, so a rule is only taken as the image's own where the image bears it out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quendel {

enum class SumKind {
    Image,  ///< page+0xFFE: the sum of every byte before it
    Page,   ///< page+0xFFF: the sum of the rest of its 4 KiB page (4.51PG's decompression block)
    Block,  ///< page+0xFFF: the sum of the pages ending there down to free space (6.00PG's decompression block)
};

/// The byte at `offset` holds the 8-bit sum of the bytes [from, offset).
struct ImageSum {
    SumKind kind = SumKind::Image;
    std::size_t from = 0;
    std::size_t offset = 0;
    std::uint8_t value = 0;  ///< what it holds
};

/// The first byte of the 4 KiB page that holds the decompression code's
/// name, when the image holds it whole.
bool find_decompression_page(const std::uint8_t* data, std::size_t size, std::size_t& page);

/// Every such sum that holds on `data`, in the order they must be mended:
/// each one's range takes in the bytes of those before it.
std::vector<ImageSum> find_image_sums(const std::uint8_t* data, std::size_t size);

/// The same, for the decompression page find_decompression_page() found.
std::vector<ImageSum> image_sums_at(const std::uint8_t* data, std::size_t page);

/// What the byte of `sum` must hold for `data`.
std::uint8_t sum_for(const std::uint8_t* data, const ImageSum& sum);

/// "image checksum at 0x37ffe (the 8-bit sum of every byte before it)", how every text names it.
std::string sum_title(const ImageSum& sum);

}  // namespace quendel
