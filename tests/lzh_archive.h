// SPDX-License-Identifier: MIT
#pragma once
// A one-member LHA archive around a bare packed stream, written from the
// format's description without the codec, so lhasa can be asked what the
// stream unpacks to.

#include <cstdint>
#include <string>
#include <vector>

namespace quendel::test {

/// CRC-16 as LHA takes it, bit by bit (polynomial 0xA001 reflected).
inline std::uint16_t lha_crc_bitwise(const std::vector<std::uint8_t>& bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

/// Level 0 header (size, sum, method, sizes, time, attribute, level, name, CRC), the data, and the 0 that ends
/// the chain. `unpacked` gives the original size and the CRC lhasa checks.
inline std::vector<std::uint8_t> lha_archive(const std::string& method, const std::vector<std::uint8_t>& packed,
                                             const std::vector<std::uint8_t>& unpacked) {
    const std::string name = "member.bin";
    std::vector<std::uint8_t> header(method.begin(), method.end());
    const auto put = [&header](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) header.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(static_cast<std::uint32_t>(packed.size()), 4);
    put(static_cast<std::uint32_t>(unpacked.size()), 4);
    put(0x386E4A00, 4);  // a DOS date and time in 2008
    put(0x20, 1);
    put(0, 1);
    put(static_cast<std::uint32_t>(name.size()), 1);
    header.insert(header.end(), name.begin(), name.end());
    put(lha_crc_bitwise(unpacked), 2);

    unsigned sum = 0;
    for (std::uint8_t byte : header) sum += byte;
    std::vector<std::uint8_t> archive;
    archive.reserve(2 + header.size() + packed.size() + 1);
    archive.push_back(static_cast<std::uint8_t>(header.size()));
    archive.push_back(static_cast<std::uint8_t>(sum));
    archive.insert(archive.end(), header.begin(), header.end());
    archive.insert(archive.end(), packed.begin(), packed.end());
    archive.push_back(0);
    return archive;
}

}  // namespace quendel::test
