// SPDX-License-Identifier: MIT
#pragma once
// Quendel's own LHA codec: the -lh4- to -lh7- block format BIOS images keep
// their modules in, unpacked and packed again without any outside library.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/cancel.h"

namespace quendel::lzh {

enum class Method { Stored, Lh4, Lh5, Lh6, Lh7 };  // -lh0-, -lh4-, -lh5-, -lh6-, -lh7-

/// The method named by a header's 5-byte id ("-lh5-"); false for any other (-lh1-, -lzs-, -lhd-...).
bool method_from_id(const char* id, Method& method);  // id points at 5 bytes
const char* method_id(Method method);                 // "-lh5-"

/// A module's declared unpacked size past this is refused without reading its data (BIOS modules are < 1 MiB).
constexpr std::size_t kMaxUnpackedSize = 16u << 20;

enum class DecodeStatus { Ok, TooLarge, Corrupt, Cancelled };

/// Unpacks exactly `unpacked_size` bytes into `out` (replaced). Corrupt when the stream is not valid for the method
/// (bad Huffman tables, a match reaching before the start, data ending before `unpacked_size` bytes came out...).
/// Time is linear in packed_size + unpacked_size, memory bounded by kMaxUnpackedSize plus a fixed amount; never
/// reads outside [packed, packed + packed_size). `cancel` is checked now and then (each block); nonzero stops it.
/// When it fails, `out` holds the bytes that came out before the fault.
DecodeStatus decode(Method method, const std::uint8_t* packed, std::size_t packed_size, std::size_t unpacked_size,
                    std::vector<std::uint8_t>& out, Cancel cancel = {});

/// Packs `size` bytes as a -lh5- stream (8 KiB window) that every LHA decoder unpacks back to them. A lazy parse
/// is only the start: the cheapest parse under its blocks' codes follows, to pack at least as tightly as the tools
/// that built the images did (encoder.cpp tells how). Empty when `cancel` stopped it.
std::vector<std::uint8_t> encode_lh5(const std::uint8_t* data, std::size_t size, const Cancel& cancel = {});

/// -lh5- packing parsed once for every value a few bytes (`open`) may take: those are coded as literals no match
/// copies, so only their blocks' Huffman codes follow them. One parse then serves each divider alike.
class Lh5Packing {
public:
    /// Parses `size` bytes; `open` holds positions below `size`, ascending.
    Lh5Packing(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& open,
               const Cancel& cancel = {});
    bool cancelled() const { return plan_ == nullptr; }
    /// The stream for the bytes parsed with `values` (one for each open position, in their order) at the open
    /// positions. Empty when cancelled.
    std::vector<std::uint8_t> pack(const std::uint8_t* values) const;

private:
    struct Plan;
    std::shared_ptr<const Plan> plan_;
};

/// CRC-16 as LHA keeps it in headers (polynomial 0xA001 reflected, starting at `crc`, 0 for a new one).
std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc = 0);

}  // namespace quendel::lzh
