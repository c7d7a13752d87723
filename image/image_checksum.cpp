// SPDX-License-Identifier: MIT
#include "image/image_checksum.h"

#include <algorithm>
#include <cstring>

#include "image/byte_sum.h"
#include "image/messages.h"
#include "patch/routines/search.h"

namespace quendel {
namespace {

constexpr char kDecompressionName[] = "Award Decompression Bios";
constexpr std::size_t kPage = 4096;
// The longest decompression block seen is 3 pages; past 16 a match is chance.
constexpr int kMaxBlockPages = 16;

std::uint8_t sum_of(const std::uint8_t* data, std::size_t from, std::size_t to) {
    return byte_sum(data + from, to - from);
}

}  // namespace

std::uint8_t sum_for(const std::uint8_t* data, const ImageSum& sum) {
    return sum_of(data, sum.from, sum.offset);
}

bool find_decompression_page(const std::uint8_t* data, std::size_t size, std::size_t& page) {
    const std::size_t length = std::strlen(kDecompressionName);
    // A byte-by-byte search was most of a small image's patch time.
    const std::uint8_t* name =
        find_bytes(data, size, reinterpret_cast<const std::uint8_t*>(kDecompressionName), length);
    if (name == nullptr) return false;
    page = static_cast<std::size_t>(name - data) / kPage * kPage;
    return page + kPage <= size;
}

std::vector<ImageSum> find_image_sums(const std::uint8_t* data, std::size_t size) {
    std::size_t page = 0;
    if (!find_decompression_page(data, size, page)) return {};
    return image_sums_at(data, page);
}

std::vector<ImageSum> image_sums_at(const std::uint8_t* data, std::size_t page) {
    const std::size_t end = page + kPage;
    // The image checksum comes first: the block sums take in its byte.
    std::vector<ImageSum> sums;
    const ImageSum checksum{SumKind::Image, 0, end - 2, data[end - 2]};
    if (sum_for(data, checksum) == checksum.value) sums.push_back(checksum);
    ImageSum block{SumKind::Page, page, end - 1, data[end - 1]};
    // 6.00PG's decompression code takes more than the page with its name, and
    // its sum the pages below it: the shortest such block that holds, down to
    // free space (a page of 0xff sums to 0, so going further changes nothing).
    for (int pages = 1; pages <= kMaxBlockPages; ++pages) {
        if (sum_for(data, block) == block.value) {
            sums.push_back(block);
            break;
        }
        if (block.from < kPage) break;
        const std::uint8_t* below = data + block.from - kPage;
        if (std::all_of(below, below + kPage, [](std::uint8_t byte) { return byte == 0xFF; })) break;
        block.from -= kPage;
        block.kind = SumKind::Block;
    }
    return sums;
}

std::string sum_title(const ImageSum& sum) {
    using messages::hex;
    switch (sum.kind) {
        case SumKind::Image:
            return "image checksum at " + hex(sum.offset) + " (the 8-bit sum of every byte before it)";
        case SumKind::Page:
            return "decompression page sum at " + hex(sum.offset) + " (the 8-bit sum of " + hex(sum.from) + "-" +
                   hex(sum.offset - 1) + ", checked by the boot block)";
        case SumKind::Block:
            break;
    }
    return "decompression block sum at " + hex(sum.offset) + " (the 8-bit sum of " + hex(sum.from) + "-" +
           hex(sum.offset - 1) + ", checked by the boot block)";
}

}  // namespace quendel
