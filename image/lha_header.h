// SPDX-License-Identifier: MIT
#pragma once
// Where an LHA header keeps its fields, for the walk that reads headers and
// the repack that writes one anew. Offsets count from the header's first
// byte; numbers are little-endian.

#include <cstddef>
#include <cstdint>

namespace quendel::lha {

// Every level keeps these in its first 22 bytes.
constexpr std::size_t kMethod = 2;  ///< "-lh5-"
constexpr std::size_t kMethodLength = 5;
constexpr std::size_t kPackedSize = 7;     ///< 32-bit
constexpr std::size_t kOriginalSize = 11;  ///< 32-bit, unpacked
constexpr std::size_t kLevel = 20;
constexpr std::size_t kCommonLength = 22;  ///< these and the byte at 21, which each level uses its own way

// Levels 0 and 1: a one-byte size and an 8-bit sum, both of the bytes after
// the first two; the name, then the unpacked data's CRC-16.
constexpr std::size_t kSize = 0;
constexpr std::size_t kSum = 1;
constexpr std::size_t kSummedFrom = 2;
constexpr std::size_t kNameLength = 21;
constexpr std::size_t kName = 22;
/// What follows the name: level 0's CRC-16; level 1's, its system byte and
/// the first extended header's size.
constexpr std::size_t kLevel0AfterName = 2;
constexpr std::size_t kLevel1AfterName = 5;

// Level 2: a 16-bit size of the whole header, which holds its extended
// headers; its own check is a CRC-16 in the common extended header.
constexpr std::size_t kLevel2Size = 0;
constexpr std::size_t kLevel2Crc = 21;  ///< of the unpacked data
constexpr std::size_t kLevel2FirstExtendedSize = 24;
constexpr std::size_t kLevel2Extended = 26;  ///< the first extended header, where the shortest header ends

// An extended header: its type, its data, and the next one's size (0 after
// the last). Level 1 ends its base header with the first one's size as well.
constexpr std::size_t kExtendedData = 1;
constexpr std::size_t kNextSize = 2;
constexpr std::uint8_t kCommonExtended = 0x00;  ///< its data begins with the header's CRC-16
constexpr std::uint8_t kNameExtended = 0x01;
/// The shortest common extended header that holds the CRC-16.
constexpr std::size_t kCommonExtendedLength = kExtendedData + 2 + kNextSize;

template <typename Bytes>
std::uint16_t get16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

template <typename Bytes>
std::uint32_t get32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(get16(bytes, at)) | static_cast<std::uint32_t>(get16(bytes, at + 2)) << 16;
}

inline void put16(std::uint8_t* bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void put32(std::uint8_t* bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, static_cast<std::uint16_t>(value));
    put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace quendel::lha
