// SPDX-License-Identifier: MIT
#include "patch/lha.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "lzh/lzh.h"
#include "patch/byte_sum.h"
#include "patch/messages.h"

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

std::uint16_t u16(const ImageView& image, std::size_t at) {
    return static_cast<std::uint16_t>(image[at] | image[at + 1] << 8);
}

std::uint32_t u32(const ImageView& image, std::size_t at) {
    return static_cast<std::uint32_t>(u16(image, at)) | static_cast<std::uint32_t>(u16(image, at + 2)) << 16;
}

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
        if (count == kMaxExtendedHeaders || next < 3 || next > limit - at) return 0;
        if (each) {
            work += next;
            each(at, next);
        }
        at += next;
        next = u16(image, at - 2);
    }
    return at;
}

Header level_0_or_1(const ImageView& image, std::size_t p, LhaModule& module, std::size_t& work) {
    const int level = image[p + 20];
    const std::size_t size = image[p];
    const std::size_t name_length = image[p + 21];
    const std::size_t header_end = end_inside(image, p + 2, size);
    if (size < (level == 0 ? 22u : 25u) + name_length || header_end == 0) return Header::Damaged;
    work += size;
    const std::uint8_t sum = view_sum(image, p + 2, header_end);
    const std::uint32_t packed = u32(image, p + 7);
    const std::size_t end = end_inside(image, header_end, packed);
    if (sum != image[p + 1]) {
        module.end = end;
        return Header::Damaged;
    }
    if (end == 0) return Header::PastEnd;
    module.name = text(image, p + 22, p + 22 + name_length);
    module.crc = u16(image, p + 22 + name_length);
    module.end = end;
    module.data_offset = header_end;
    if (level == 1) {
        // Level 1 counts its extended headers in the packed size.
        module.data_offset = walk_extended(image, header_end, u16(image, p + size), end, work, nullptr);
        if (module.data_offset == 0) return Header::Damaged;
    }
    return Header::Module;
}

// Level 2 has no 8-bit sum: its "common" extended header holds the CRC-16 of
// the whole header, taken with that field as zero.
Header level_2(const ImageView& image, std::size_t p, LhaModule& module, std::size_t& work) {
    const std::size_t size = u16(image, p);
    const std::size_t header_end = end_inside(image, p, size);
    if (size < 26 || header_end == 0) return Header::Damaged;
    work += size;  // the CRC below reads the whole header
    std::size_t crc_at = 0;
    std::string name;
    const std::size_t chain_end =
        walk_extended(image, p + 26, u16(image, p + 24), header_end, work, [&](std::size_t at, std::size_t length) {
            if (image[at] == 0x00 && length >= 5 && crc_at == 0) crc_at = at + 1;
            if (image[at] == 0x01) name = text(image, at + 1, at + length - 2);
        });
    if (chain_end == 0 || crc_at == 0) return Header::Damaged;
    constexpr std::uint8_t kZeroField[2] = {0, 0};
    std::uint16_t crc = lha_crc16(image, p, crc_at);
    crc = lzh::crc16(kZeroField, sizeof kZeroField, crc);
    crc = lha_crc16(image, crc_at + 2, header_end, crc);
    const std::size_t end = end_inside(image, header_end, u32(image, p + 7));
    if (crc != u16(image, crc_at)) {
        module.end = end;
        return Header::Damaged;
    }
    if (end == 0) return Header::PastEnd;
    module.name = name;
    module.crc = u16(image, p + 21);
    module.data_offset = header_end;
    module.end = end;
    return Header::Module;
}

Header read_header(const ImageView& image, std::size_t p, LhaModule& module, std::size_t& work) {
    // Every level has its method at 2, its level at 20 and the byte at 21.
    if (p > image.size || image.size - p < 22 || !is_method(image, p + 2)) return Header::None;
    module = LhaModule{};
    module.offset = p;
    module.method = text(image, p + 2, p + 7);
    module.level = image[p + 20];
    module.original_size = u32(image, p + 11);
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

LhaLayout find_lha_modules(const ImageView& image, Cancel cancel) {
    LhaLayout layout;
    // Bytes shaped like headers everywhere would make each check cost a
    // header's length; past this much work the image is no layout we know.
    const std::size_t budget = 16 * image.size + (1u << 20);
    std::size_t work = 0;
    std::size_t pos = 0;
    while (image.size - pos >= 22) {
        const void* dash = std::memchr(image.data + pos + 2, '-', image.size - pos - 2);
        if (dash == nullptr) break;
        const std::size_t p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(dash) - image.data) - 2;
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
