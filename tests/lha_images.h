// SPDX-License-Identifier: MIT
#pragma once
// LHA modules built byte by byte from the format's description, so the tests
// do not check the walk against itself.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace quendel::test {

/// CRC-16 as LHA takes it, written bit by bit (polynomial 0x8005, reflected).
inline std::uint16_t crc16_of(const Bytes& bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = ((crc ^ (byte >> bit)) & 1) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (carry) crc ^= 0xA001;
        }
    }
    return crc;
}

inline std::uint8_t byte_sum_of(const Bytes& bytes) {
    unsigned sum = 0;
    for (std::uint8_t byte : bytes) sum += byte;
    return static_cast<std::uint8_t>(sum % 256);
}

inline std::string hex(std::size_t value, int digits = 0) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*zx", digits, value);
    return text;
}

inline void put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

struct ModuleParts {
    int level = 1;
    std::string method = "-lh0-";
    std::string name = "awardext.rom";
    Bytes data;                           ///< as stored: packed for compressed methods
    std::optional<std::uint16_t> crc;     ///< the header's CRC-16; else that of `data`
    std::optional<std::uint32_t> packed;  ///< the size the header claims; else the true one
};

/// One module: header, then data. Level 1 carries one extended header before
/// its data; level 2 a common header (with the header's CRC-16) and a name.
inline Bytes lha_module(const ModuleParts& parts) {
    const std::uint16_t crc = parts.crc.value_or(crc16_of(parts.data));
    Bytes header;
    if (parts.level == 2) {
        Bytes extended = {0x00, 0x00, 0x00};  // common header: CRC filled in below
        put16(extended, 3 + static_cast<std::uint32_t>(parts.name.size()));
        extended.push_back(0x01);
        extended.insert(extended.end(), parts.name.begin(), parts.name.end());
        put16(extended, 0);
        const std::uint32_t size = 26 + static_cast<std::uint32_t>(extended.size());
        put16(header, size);
        header.insert(header.end(), parts.method.begin(), parts.method.end());
        put32(header, parts.packed.value_or(static_cast<std::uint32_t>(parts.data.size())));
        put32(header, static_cast<std::uint32_t>(parts.data.size()));
        put32(header, 0x386E4A00);  // time
        header.push_back(0x20);
        header.push_back(2);
        put16(header, crc);
        header.push_back('U');
        put16(header, 5);  // the common header's size
        header.insert(header.end(), extended.begin(), extended.end());
        const std::uint16_t header_crc = crc16_of(header);
        header[27] = static_cast<std::uint8_t>(header_crc);
        header[28] = static_cast<std::uint8_t>(header_crc >> 8);
    } else {
        const Bytes extended = parts.level == 1 ? Bytes{0x41, 1, 2, 3, 4, 0, 0} : Bytes{};
        Bytes base(parts.method.begin(), parts.method.end());
        put32(base, parts.packed.value_or(static_cast<std::uint32_t>(parts.data.size() + extended.size())));
        put32(base, static_cast<std::uint32_t>(parts.data.size()));
        put32(base, 0x2A3B0000);  // time
        base.push_back(0x20);
        base.push_back(static_cast<std::uint8_t>(parts.level));
        base.push_back(static_cast<std::uint8_t>(parts.name.size()));
        base.insert(base.end(), parts.name.begin(), parts.name.end());
        put16(base, crc);
        if (parts.level == 1) {
            base.push_back(' ');
            put16(base, static_cast<std::uint32_t>(extended.size()));
        }
        std::uint8_t sum = 0;
        for (std::uint8_t byte : base) sum = static_cast<std::uint8_t>(sum + byte);
        header = {static_cast<std::uint8_t>(base.size()), sum};
        header.insert(header.end(), base.begin(), base.end());
        header.insert(header.end(), extended.begin(), extended.end());
    }
    return concat({header, parts.data});
}

/// Bits most significant first, as LHA streams hold them; built by hand, not by the codec.
class Bits {
public:
    Bits& put(int n, std::uint32_t value) {
        for (int bit = n - 1; bit >= 0; --bit) bits_.push_back(static_cast<std::uint8_t>((value >> bit) & 1));
        return *this;
    }
    Bits& append(const Bytes& bytes) {
        for (std::uint8_t byte : bytes) put(8, byte);
        return *this;
    }
    Bytes bytes() const {
        Bytes out((bits_.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < bits_.size(); ++i) out[i / 8] |= static_cast<std::uint8_t>(bits_[i] << (7 - i % 8));
        return out;
    }

private:
    std::vector<std::uint8_t> bits_;
};

}  // namespace quendel::test
