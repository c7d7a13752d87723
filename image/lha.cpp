// SPDX-License-Identifier: MIT
#include "image/lha.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "image/byte_sum.h"
#include "image/lha_header.h"
#include "image/messages.h"
#include "lzh/lzh.h"

namespace quendel {
namespace {

std::uint8_t view_sum(const ImageView& image, std::size_t from, std::size_t to) {
    std::uint8_t sum = 0;
    image.each_run(from, to, [&sum](const std::uint8_t* run, std::size_t size) { sum = byte_sum(run, size, sum); });
    return sum;
}

// Real archives carry a handful of extended headers; a long chain is noise.
constexpr int kMaxExtendedHeaders = 256;

enum class Header {
    None,     ///< not even shaped like a header
    Damaged,  ///< shaped like one, but its own check fails
    PastEnd,  ///< checks out, yet its data runs past the image's end
    Module,
};

bool is_method(const ImageView& image, std::size_t at) {
    const char* methods = "01234567d";
    return image[at] == '-' && image[at + 1] == 'l' && image[at + 2] == 'h' && image[at + 4] == '-' &&
           image[at + 3] != 0 && std::strchr(methods, image[at + 3]) != nullptr;
}

std::string text(const ImageView& image, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t at = from; at < to; ++at) out += static_cast<char>(image[at]);
    return out;
}

// Where `length` bytes from `from` end, or 0 when they do not fit in the image.
std::size_t end_inside(const ImageView& image, std::size_t from, std::uint64_t length) {
    return from <= image.size && length <= image.size - from ? from + static_cast<std::size_t>(length) : 0;
}

// What looking at one extended header costs the walk's budget, beyond the
// bytes it reads: a chain that fails late must cost as much as one that holds.
constexpr std::size_t kExtendedStepWork = 16;

// Walks the extended headers from `at` (the first's size is `next`), none
// past `limit`. Returns one past the last, or 0 when the chain is broken.
// Every step is charged to `work`, whether the chain holds or not.
std::size_t walk_extended(const ImageView& image, std::size_t at, std::uint16_t next, std::size_t limit,
                          std::size_t& work, const std::function<void(std::size_t, std::size_t)>& each) {
    for (int count = 0; next != 0; ++count) {
        work += kExtendedStepWork;
        if (count == kMaxExtendedHeaders || next < lha::kExtendedData + lha::kNextSize || next > limit - at) return 0;
        if (each) {
            work += next;
            each(at, next);
        }
        at += next;
        next = lha::get16(image, at - lha::kNextSize);
    }
    return at;
}

// Level 0 and 1's own check, over the header that ends at `header_end`.
std::uint8_t level_0_or_1_sum(const ImageView& image, std::size_t p, std::size_t header_end) {
    return view_sum(image, p + lha::kSummedFrom, header_end);
}

Header level_0_or_1(const ImageView& image, std::size_t p, LhaModule& module, std::size_t& work) {
    const int level = image[p + lha::kLevel];
    const std::size_t size = image[p + lha::kSize];
    const std::size_t name_length = image[p + lha::kNameLength];
    const std::size_t after_name = level == 0 ? lha::kLevel0AfterName : lha::kLevel1AfterName;
    const std::size_t header_end = end_inside(image, p + lha::kSummedFrom, size);
    if (size < lha::kName + name_length + after_name - lha::kSummedFrom || header_end == 0) return Header::Damaged;
    work += size;
    const std::uint8_t sum = level_0_or_1_sum(image, p, header_end);
    const std::uint32_t packed = lha::get32(image, p + lha::kPackedSize);
    const std::size_t end = end_inside(image, header_end, packed);
    if (sum != image[p + lha::kSum]) {
        module.end = end;
        return Header::Damaged;
    }
    if (end == 0) return Header::PastEnd;
    module.name = text(image, p + lha::kName, p + lha::kName + name_length);
    module.crc = lha::get16(image, p + lha::kName + name_length);
    module.end = end;
    module.data_offset = header_end;
    if (level == 1) {
        // Level 1 counts its extended headers in the packed size.
        module.data_offset =
            walk_extended(image, header_end, lha::get16(image, header_end - lha::kNextSize), end, work, nullptr);
        if (module.data_offset == 0) return Header::Damaged;
    }
    return Header::Module;
}

// A level-2 header's extended headers, none past `header_end`.
struct Level2Chain {
    std::size_t end = 0;     ///< one past the last, or 0 when the chain is broken
    std::size_t crc_at = 0;  ///< the header's CRC-16, or 0 when no common extended header holds one
    std::string name;
};

Level2Chain level_2_chain(const ImageView& image, std::size_t p, std::size_t header_end, std::size_t& work) {
    Level2Chain chain;
    const auto each = [&](std::size_t at, std::size_t length) {
        if (image[at] == lha::kCommonExtended && length >= lha::kCommonExtendedLength && chain.crc_at == 0) {
            chain.crc_at = at + lha::kExtendedData;
        }
        if (image[at] == lha::kNameExtended) {
            chain.name = text(image, at + lha::kExtendedData, at + length - lha::kNextSize);
        }
    };
    const std::size_t first = p + lha::kLevel2Extended;
    chain.end =
        walk_extended(image, first, lha::get16(image, p + lha::kLevel2FirstExtendedSize), header_end, work, each);
    return chain;
}

// Level 2 has no 8-bit sum: its common extended header holds the CRC-16 of
// the whole header, taken with that field as zero.
std::uint16_t level_2_check(const ImageView& image, std::size_t p, std::size_t crc_at, std::size_t header_end) {
    constexpr std::uint8_t kZeroField[2] = {0, 0};
    std::uint16_t crc = lha_crc16(image, p, crc_at);
    crc = lzh::crc16(kZeroField, sizeof kZeroField, crc);
    return lha_crc16(image, crc_at + sizeof kZeroField, header_end, crc);
}

Header level_2(const ImageView& image, std::size_t p, LhaModule& module, std::size_t& work) {
    const std::size_t size = lha::get16(image, p + lha::kLevel2Size);
    const std::size_t header_end = end_inside(image, p, size);
    if (size < lha::kLevel2Extended || header_end == 0) return Header::Damaged;
    work += size;  // the CRC below reads the whole header
    const Level2Chain chain = level_2_chain(image, p, header_end, work);
    if (chain.end == 0 || chain.crc_at == 0) return Header::Damaged;
    const std::uint16_t crc = level_2_check(image, p, chain.crc_at, header_end);
    const std::size_t end = end_inside(image, header_end, lha::get32(image, p + lha::kPackedSize));
    if (crc != lha::get16(image, chain.crc_at)) {
        module.end = end;
        return Header::Damaged;
    }
    if (end == 0) return Header::PastEnd;
    module.name = chain.name;
    module.crc = lha::get16(image, p + lha::kLevel2Crc);
    module.data_offset = header_end;
    module.end = end;
    return Header::Module;
}

Header read_header(const ImageView& image, std::size_t p, LhaModule& module, std::size_t& work) {
    if (p > image.size || image.size - p < lha::kCommonLength || !is_method(image, p + lha::kMethod)) {
        return Header::None;
    }
    module = LhaModule{};
    module.offset = p;
    module.method = text(image, p + lha::kMethod, p + lha::kMethod + lha::kMethodLength);
    module.level = image[p + lha::kLevel];
    module.original_size = lha::get32(image, p + lha::kOriginalSize);
    switch (module.level) {
        case 0:
        case 1:
            return level_0_or_1(image, p, module, work);
        case 2:
            return level_2(image, p, module, work);
        default:
            return Header::None;
    }
}

}  // namespace

std::uint16_t lha_crc16(const ImageView& bytes, std::size_t from, std::size_t to, std::uint16_t crc) {
    bytes.each_run(from, to, [&crc](const std::uint8_t* run, std::size_t size) { crc = lzh::crc16(run, size, crc); });
    return crc;
}

bool read_lha_module(const ImageView& image, std::size_t offset, LhaModule& module) {
    std::size_t work = 0;
    return read_header(image, offset, module, work) == Header::Module;
}

bool rewrite_lha_header(std::vector<std::uint8_t>& header, const LhaModule& module, std::size_t packed_size,
                        std::uint16_t crc) {
    std::uint8_t* bytes = header.data();
    const ImageView view{bytes, header.size()};
    if (module.level == 2) {
        // Level 2 counts only the data as packed.
        lha::put32(bytes, lha::kPackedSize, static_cast<std::uint32_t>(packed_size));
        lha::put16(bytes, lha::kLevel2Crc, crc);
        std::size_t work = 0;
        const std::size_t crc_at = level_2_chain(view, 0, header.size(), work).crc_at;
        if (crc_at == 0) return false;
        lha::put16(bytes, crc_at, level_2_check(view, 0, crc_at, header.size()));
    } else {
        const std::size_t header_end = lha::kSummedFrom + header[lha::kSize];
        // Level 1 counts its extended headers, which lie before the data, as packed.
        lha::put32(bytes, lha::kPackedSize, static_cast<std::uint32_t>(header.size() - header_end + packed_size));
        lha::put16(bytes, lha::kName + header[lha::kNameLength], crc);
        header[lha::kSum] = level_0_or_1_sum(view, 0, header_end);
    }
    return true;
}

LhaLayout find_lha_modules(const ImageView& image, Cancel cancel) {
    LhaLayout layout;
    // Bytes shaped like headers everywhere would make each check cost a
    // header's length; past this much work the image is no layout we know.
    const std::size_t budget = 16 * image.size + (1u << 20);
    std::size_t work = 0;
    std::size_t pos = 0;
    while (image.size - pos >= lha::kCommonLength) {
        const void* dash = std::memchr(image.data + pos + lha::kMethod, '-', image.size - pos - lha::kMethod);
        if (dash == nullptr) break;
        const std::size_t p =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(dash) - image.data) - lha::kMethod;
        LhaModule module;
        switch (read_header(image, p, module, work)) {
            case Header::Module:
                layout.modules.push_back(module);
                pos = module.end;
                break;
            case Header::PastEnd:
                layout.recognised = false;
                layout.problem =
                    "the " + module.method + " header at " + messages::hex(p) + " claims more bytes than the image has";
                return layout;
            case Header::Damaged:
                layout.damaged.push_back({p, module.end});
                pos = p + 1;
                break;
            case Header::None:
                pos = p + 1;
                break;
        }
        if (cancel.raised()) {
            layout.recognised = false;
            layout.cancelled = true;
            layout.problem = "interrupted";
            return layout;
        }
        if (work > budget) {
            layout.recognised = false;
            layout.problem = "too many places are shaped like LHA headers";
            return layout;
        }
    }
    return layout;
}

}  // namespace quendel
