// SPDX-License-Identifier: MIT
// The CRC-16 LHA headers carry for the unpacked data, eight bytes a step:
// table k holds a byte's CRC followed by k zero bytes, so the eight lookups
// of a step are independent of each other and only the first two depend on
// the CRC so far. Bytes are read one by one, never as wider loads, which
// keeps it alignment- and byte-order-free for every target.

#include <array>

#include "lzh/lzh.h"

namespace quendel::lzh {
namespace {

using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr CrcTables make_crc_tables() {
    CrcTables tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
        tables[0][byte] = static_cast<std::uint16_t>(crc);
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const unsigned previous = tables[k - 1][byte];
            tables[k][byte] = static_cast<std::uint16_t>(tables[0][previous & 0xFF] ^ (previous >> 8));
        }
    }
    return tables;
}

constexpr CrcTables kCrcTables = make_crc_tables();

}  // namespace

std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc) {
    const auto& t = kCrcTables;
    for (; size >= 8; size -= 8, data += 8) {
        crc = static_cast<std::uint16_t>(t[7][(crc ^ data[0]) & 0xFF] ^ t[6][((crc >> 8) ^ data[1]) & 0xFF] ^
                                         t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^
                                         t[0][data[7]]);
    }
    for (; size > 0; --size, ++data) crc = static_cast<std::uint16_t>(t[0][(crc ^ *data) & 0xFF] ^ (crc >> 8));
    return crc;
}

}  // namespace quendel::lzh
