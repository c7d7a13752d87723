// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace quendel {

/// Twelve characters no one can predict, ending a temporary file's name.
/// Letters of one case and digits: a file system that ignores case (FAT on a
/// flash drive, NTFS) could tell no more apart. 36^12 is still 62 bits.
inline std::string unpredictable_suffix();

/// The longest start of `name` within `limit` bytes that does not end inside
/// a UTF-8 sequence.
inline std::string utf8_prefix(const std::string& name, std::size_t limit) {
    if (name.size() <= limit) return name;
    std::size_t end = limit;
    // Back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

inline std::string unpredictable_suffix() {
    static const char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string suffix;
    for (int i = 0; i < 12; ++i) suffix += kCharacters[random() % (sizeof kCharacters - 1)];
    return suffix;
}

}  // namespace quendel
