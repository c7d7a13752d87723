// SPDX-License-Identifier: MIT
#pragma once

#include <random>
#include <string>

namespace quendel {

/// Twelve characters no one can predict, ending a temporary file's name.
/// Letters of one case and digits: a file system that ignores case (FAT on a
/// flash drive, NTFS) could tell no more apart. 36^12 is still 62 bits.
inline std::string unpredictable_suffix() {
    static const char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string suffix;
    for (int i = 0; i < 12; ++i) suffix += kCharacters[random() % (sizeof kCharacters - 1)];
    return suffix;
}

}  // namespace quendel
