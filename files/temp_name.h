// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#if defined(__linux__)
#include <sys/random.h>
#endif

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

/// The longest start of the UTF-16 `name` within `limit` units that does not
/// end between the two halves of a surrogate pair.
inline std::wstring utf16_prefix(const std::wstring& name, std::size_t limit) {
    if (name.size() <= limit) return name;
    std::size_t end = limit;
    if (name[end - 1] >= 0xD800 && name[end - 1] <= 0xDBFF) --end;
    return name.substr(0, end);
}

/// How much of the final name a temporary name keeps: with the dot before it
/// and the dot and suffix after it, a name of 255 units stays within 255.
constexpr std::size_t kTempNameKeeps = 200;

/// The hidden temporary name beside the file named `name` (its last
/// component): ".NAME.XXXXXXXXXXXX", NAME cut at a character boundary. Every
/// system uses this one scheme, in its own units: UTF-8 bytes here...
inline std::string temp_name(const std::string& name) {
    return "." + utf8_prefix(name, kTempNameKeeps) + "." + unpredictable_suffix();
}

/// ...and UTF-16 units on Windows.
inline std::wstring temp_name(const std::wstring& name) {
    const std::string suffix = unpredictable_suffix();  // ASCII: widened as it is
    return L"." + utf16_prefix(name, kTempNameKeeps) + L"." + std::wstring(suffix.begin(), suffix.end());
}

inline std::string unpredictable_suffix() {
    static const char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::array<std::uint32_t, 12> values{};
#if defined(__linux__)
    // The kernel's generator in one call: std::random_device first asks the
    // processor with CPUID, which traps to the hypervisor on a virtual machine.
    const bool drawn = ::getrandom(values.data(), sizeof values, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof values);
#else
    const bool drawn = false;
#endif
    if (!drawn) {
        std::random_device random;
        for (std::uint32_t& value : values) value = random();
    }
    std::string suffix;
    for (const std::uint32_t value : values) suffix += kCharacters[value % (sizeof kCharacters - 1)];
    return suffix;
}

}  // namespace quendel
